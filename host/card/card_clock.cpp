#include "host/card/card_clock.h"

#include <pthread.h>
#include <sched.h>

namespace host::card {

namespace {

// While a stream runs the clock wakes this often; the devices' queues hold several times
// as much.
constexpr std::chrono::milliseconds StreamTick{2};
// Each step ends at a block end, so this bounds the blocks one wake-up may run.
constexpr int MaxStepsPerRun = 256;
// A capture device that has given nothing beyond its lag for this long (it has not
// started yet, or it stalled) does not hold up the card: a converter runs on its own.
constexpr std::chrono::milliseconds InputStall{50};

}  // namespace

CardClock::CardClock(pc::Pc& pc, Card& card, audio::OutputDevice& output, audio::InputDevice& input,
                     NoThread)
    : pc_(pc), card_(card), output_(output), input_(input) {}

CardClock::CardClock(pc::Pc& pc, Card& card, audio::OutputDevice& output, audio::InputDevice& input)
    : CardClock(pc, card, output, input, NoThread{}) {
    {
        auto lock = pc_.lock_bus();
        card_.on_stream_start([this] {
            std::lock_guard guard(mutex_);
            woken_ = true;
            wake_.notify_one();
        });
    }
    thread_ = std::thread([this] { run(); });
    // Ask for real-time scheduling so that a busy machine does not starve the stream;
    // without the right to it the thread runs at normal priority.
    sched_param parameters{};
    parameters.sched_priority = 10;
    pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &parameters);
}

CardClock::~CardClock() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard guard(mutex_);
        stop_ = true;
        wake_.notify_one();
    }
    thread_.join();
    auto lock = pc_.lock_bus();
    card_.on_stream_start(nullptr);
}

void CardClock::run() {
    std::unique_lock guard(mutex_);
    while (!stop_) {
        if (streaming_ == Direction::None) {
            wake_.wait(guard, [this] { return stop_ || woken_; });
        } else {
            wake_.wait_for(guard, StreamTick, [this] { return stop_ || woken_; });
        }
        woken_ = false;
        if (stop_) break;
        guard.unlock();
        run_until(Clock::now());
        guard.lock();
    }
}

void CardClock::run_until(Clock::time_point now) {
    for (int step = 0; step < MaxStepsPerRun; ++step) {
        const Card::Stream stream = card_.stream();
        if (stream.direction != streaming_) {
            if (streaming_ == Direction::Output) output_.stream_idle();
            if (streaming_ == Direction::Input) input_.end_capture();
            if (stream.direction == Direction::Input) input_.begin_capture();
            // A block started from the interrupt of the one before is never seen as a
            // change here, so it keeps the timeline; any other start begins now.
            position_ = now;
            streaming_ = stream.direction;
        }
        if (streaming_ == Direction::None) return;
        const bool output = streaming_ == Direction::Output;
        size_t due = 0;
        const auto buffered = output ? output_.buffered() : input_.buffered();
        const bool input_stalled = !output && buffered &&
                                   *buffered - input_.lag() < stream.byte_period &&
                                   now - position_ > InputStall;
        if (buffered && !input_stalled) {
            // The device keeps time: keep it fed to the margin (or take what lies beyond it).
            const std::chrono::nanoseconds room =
                output ? output_.lead() - *buffered : *buffered - input_.lag();
            if (room.count() <= 0) return;
            due = static_cast<size_t>(room / stream.byte_period);
            position_ = now;
        } else {
            const Clock::time_point target = output ? now + output_.lead() : now - input_.lag();
            if (target <= position_) return;
            due = static_cast<size_t>((target - position_) / stream.byte_period);
        }
        if (due == 0) return;
        const size_t ran = card_.advance(due);
        position_ += stream.byte_period * static_cast<int64_t>(ran);
        // The stalled device's samples for that time, should they come, are dropped.
        if (input_stalled) input_.skip(stream.byte_period * static_cast<int64_t>(ran));
        pc_.deliver_interrupts();
        if (ran == 0) {
            // The stream ended without a block end (a reset); look again next time.
            return;
        }
    }
}

}  // namespace host::card
