/*
 * Spends fixed slots from a moving deadline, so lateness stays owed until it passes the bound and
 * is dropped.
 */
#include "net/FramePace.h"

namespace net
{

int FramePace::Tick(std::uint64_t nowMs, const std::function<Step()> &step)
{
    int ran = 0;
    while (ran < kMostStepsATick && nowMs >= nextMs_) {
        const Step s = step();
        if (s != Step::Ran)
            break;
        nextMs_ += kStepMs;
        ++ran;
    }
    if (nowMs > nextMs_ + mostCatchUpMs_)
        nextMs_ = nowMs;
    return ran;
}

} // namespace net
