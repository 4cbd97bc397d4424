// The card's clock: a thread that runs the card's DMA streams at their byte rate against
// the steady clock (ahead of it by the output device's lead, behind it by the input
// device's lag) and delivers the card's interrupts. It is the card's interrupt thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/card/card.h"

namespace host::card {

class CardClock {
public:
    using Clock = std::chrono::steady_clock;

    CardClock(pc::Pc& pc, Card& card, audio::OutputDevice& output, audio::InputDevice& input);
    ~CardClock();  // stops and joins the thread
    CardClock(const CardClock&) = delete;
    CardClock& operator=(const CardClock&) = delete;

    // Runs what is due at `now`: the byte periods of the stream up to now (plus the lead,
    // minus the lag) and the interrupts they raise. The thread calls it; a test may call
    // it on a clock created without a thread.
    void run_until(Clock::time_point now);

    struct NoThread {};
    CardClock(pc::Pc& pc, Card& card, audio::OutputDevice& output, audio::InputDevice& input,
              NoThread);

private:
    void run();

    pc::Pc& pc_;
    Card& card_;
    audio::OutputDevice& output_;
    audio::InputDevice& input_;

    // Only the clock's own thread (or the test driving it) touches the stream position.
    Direction streaming_ = Direction::None;
    Clock::time_point position_{};  // the time of the next byte period

    std::mutex mutex_;  // guards stop_ and woken_
    std::condition_variable wake_;
    bool stop_ = false;
    bool woken_ = false;
    std::thread thread_;
};

}  // namespace host::card
