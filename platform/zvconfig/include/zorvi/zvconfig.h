// Stands for libzvconfig, the system-on-chip maker's board configuration: the board type.
//
// Host build: the board type is ZORVI_BOARD_TYPE (a decimal number, 1 when
// unset), unless a test has set one with zvconfig_host_set_board_type().
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int getBusinessPlatform(void);

// Test hook: a board type for every later call; a negative value returns to
// the setting.
void zvconfig_host_set_board_type(int type);

#ifdef __cplusplus
}
#endif
