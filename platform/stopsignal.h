#pragma once
// Terminating signals, acted on outside their handler.
//
// The handler of a terminating signal (termination request, hang-up of the terminal) only
// calls stop_record(): it keeps the signal number and writes one byte into a pipe. Every wait
// of the program that sleeps in poll() watches stop_poll_fd() besides its own descriptors, so a
// recorded signal wakes it at once; after each wake, and at cheap places of long work (the
// trace points and the log lines), stop_check() runs the action that the exit path registered
// with stop_set_action(). The action ends the program, outside any signal handler.
//
// Typical use: stop_set_action(end_on_signal) at start-up; a handler calls stop_record(sig);
// a wait adds stop_poll_fd() to its poll set and calls stop_check() when poll() returns.

// Keeps sig (the first signal recorded stays) and wakes the waits. Async-signal-safe.
void stop_record(int sig);
// The recorded signal, 0 when none.
int stop_pending();
// The descriptor a wait adds to its poll() set (readable once a signal is recorded), or -1
// while no action is registered (nothing would act on the wake) or no pipe could be made.
int stop_poll_fd();
// The action for a recorded signal; nullptr takes it off. The action normally does not return.
// Makes the wake pipe on first use.
void stop_set_action(void (*action)(int sig));
// When a signal is recorded and an action is registered: takes the action off and runs it
// (so it runs once). Costs one load when nothing is recorded.
void stop_check();
// Forgets a recorded signal and empties the pipe (tests).
void stop_reset();
