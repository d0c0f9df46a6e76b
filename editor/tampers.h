#pragma once
// The tamper group ("Тамперная группа..."): the menu of the four tampers (dry contacts) and the
// form of one: its type from the tamper type table (or not used), description, name, and for
// a technological tamper (base type 3) the partitions it arms and the arm-only flag; Shift-F10
// opens its two individual notifications.

// The menu action: the menu of tampers 1..4 until Esc. Returns 0.
int do_drypins(int value);
// The form of tamper t (0..3). Returns 0.
int do_dpin_cfg(int t);
