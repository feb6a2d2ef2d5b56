// testrun_cpus: the CPU each running test is held to. The runner's threads each ask the
// CPU they run on, and two of them on one CPU at that moment would hold two tests to it
// while another CPU has none; so a test takes the CPU its thread runs on only when no other
// test holds it, else the CPU fewest tests hold.
#include <sched.h>

#include "debugger/testrun/testrun.h"

int cpu_claim(CpuClaims& claims, const cpu_set_t& allowed, int here, int last) {
    std::lock_guard<std::mutex> hold(claims.lock);
    if (claims.held.size() < CPU_SETSIZE) claims.held.assign(CPU_SETSIZE, 0);
    auto allowed_cpu = [&](int cpu) { return cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed); };
    // Of the fewest-held CPUs: `here`, then `last`, then the first after `here` (so that
    // threads that meet on one CPU go different ways).
    int best = -1;
    for (int cpu : {here, last})
        if (allowed_cpu(cpu) && (best < 0 || claims.held[cpu] < claims.held[best])) best = cpu;
    int from = allowed_cpu(here) ? here : 0;
    for (int k = 1; k <= CPU_SETSIZE; ++k) {
        int cpu = (from + k) % CPU_SETSIZE;
        if (allowed_cpu(cpu) && (best < 0 || claims.held[cpu] < claims.held[best])) best = cpu;
    }
    if (best >= 0) ++claims.held[best];
    return best;
}

void cpu_release(CpuClaims& claims, int cpu) {
    std::lock_guard<std::mutex> hold(claims.lock);
    if (cpu >= 0 && static_cast<size_t>(cpu) < claims.held.size() && claims.held[cpu] > 0) --claims.held[cpu];
}
