#pragma once
// The shell's menu operations that the device commands call (declared in shell/mainmenu.h,
// which cannot be included beside link/link.h: both declare `connection_item`).
// bank < 0 greys "Отменить записанную конфигурацию", otherwise enables it.
void set_undo_write_enabled(int bank);
// The text of the connection item of the device menu (CP866).
void set_connection_item(const char *text);
