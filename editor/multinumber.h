#pragma once
// The multi-number switch of a recipient (the recipient form's "Мультиномер:"): with it on,
// the panel numbers a notification with the device number plus the partition number less one,
// so with a hexadecimal device number no partition of the recipient may make a number that
// holds the digit A (Ademco numbering).
#include "model/config.h"

// The first partition from 2 up among `parts` whose number (device number + partition - 1,
// four hexadecimal digits) holds the digit A, with a hexadecimal device number; 0 when there
// is none or the device number is decimal.
int multinumber_bad_partition(partition_set parts);
// Stores the switch of recipient r (1..5) into the multi-number mask (general settings):
// on: a partition refused by multinumber_bad_partition is told in a " Ошибка! " box and
// nothing is stored (answer 1); else bit r-1 and the top bit 0x80 are set. Off: bit r-1 is
// cleared, and a mask left with only 0x80 becomes 0. Answers 0 when stored.
int store_multinumber(int r, bool on, partition_set parts);
