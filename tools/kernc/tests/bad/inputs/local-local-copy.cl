// EXPECT: rejected by the OpenCL C front end
__kernel void k(__local int *a, __local int *b) { event_t e = async_work_group_copy(a, b, 4, 0); wait_group_events(1, &e); }
