#pragma once
// The temperature sensor ("Датчик температуры"): whether the DS1820 sensor is used, its
// notification thresholds, the relay thresholds with the outputs they switch (on or off), the
// hysteresis (expert mode), the SMS phone and three SMS times, and its four individual
// notifications (Shift-F10). The form opens without a configuration as well.
#include <cstdint>

// The menu action. Returns 0.
int do_ds1820(int value);

// The SMS times of the form as packed bytes (0 = none): the times that are set, ascending,
// each once, then none.
void sort_sms_times(uint8_t (&t)[3]);
