/*
 * Drives the card's DSP, mixer and DMA channel through port access to play and record voice
 * blocks, all behind one register-style call(). Playing and recording run on a worker thread that
 * start() creates and stop() joins. Playback goes from a block source through play_blocks() and
 * CardSink to transfer(), which sleeps until the card's interrupt. While recording, the interrupt
 * handler queues finished DMA blocks and take_captured() hands them to the recorder. Capture state
 * shared with the handler is touched with interrupts off, while interrupt_mutex_ guards the
 * interrupt count that the worker waits on. Initialisation must succeed before start() accepts
 * work.
 */
#include "drivers/voice_driver.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "drivers/recorder.h"
#include "format/voice_format.h"
#include "host/api/card_dma.h"
#include "host/api/card_ports.h"
#include "voice/block_player.h"

namespace drivers {

namespace {

using namespace host::card_ports;

// Counted in port reads and not in time; it bounds each wait for the DSP, so that a missing card
// cannot hang the caller.
constexpr int DspPolls = 512;

// What the caller's status word holds while a worker runs. The worker sets it to 0 as its last
// step, and start() takes a nonzero word as busy.
constexpr uint16_t StatusRunning = 0xFFFF;
// A block of at most 2048 bytes lasts under a second at the slowest rate the DSP takes.
constexpr auto InterruptTimeout = std::chrono::seconds(3);
// Captured bytes the worker has not taken yet, at most. A worker held up (a slow disk)
// already finds the card paused at the end of the run and restarts it, so the time it was
// away is missing rather than the memory growing; the limit guards a worker that takes
// only a little at a time.
constexpr size_t CaptureQueueLimit = 64 * 1024;
// The handler chains the blocks of a recording in runs of about a quarter second; between
// runs the worker starts the card afresh, which costs the moment it takes. A microphone
// with a clock of its own (on a sound server) is taken up anew only where the card's stream
// starts, so one that came late or stalled is followed again from the next run on. The
// first run is one block, so that such a device is flowing when the longer runs begin.
constexpr uint32_t CaptureRunsPerSecond = 4;

// Blocks in the caller's memory, bounded by the end of the pool when they lie inside it.
class MemorySource : public BlockSource {
public:
    MemorySource(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
    // All or nothing: a read past the end copies nothing and leaves the position where it was.
    bool read(std::span<uint8_t> out) override {
        if (position_ + out.size() > size_) return false;
        std::copy_n(data_ + position_, out.size(), out.begin());
        position_ += out.size();
        return true;
    }
    uint64_t position() override { return position_; }
    // The end itself is a valid position; the next read of a byte or more then fails.
    bool seek(uint64_t position) override {
        if (position > size_) return false;
        position_ = position;
        return true;
    }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// Blocks of an open voice file, read through DOS.
class FileSource : public BlockSource {
public:
    FileSource(host::DosServices& dos, host::FileHandle handle) : dos_(dos), handle_(handle) {}
    // DOS may return fewer bytes than asked for, so this reads on until the span is full. Zero
    // bytes means the end of the file and fails with `error` still None, by which start() tells a
    // file that is too short from a failed read.
    bool read(std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            uint32_t got = 0;
            const host::DosError e = dos_.read(handle_, out.subspan(done), got);
            if (e != host::DosError::None) {
                error = e;
                return false;
            }
            if (got == 0) return false;
            done += got;
        }
        position_ += out.size();
        return true;
    }
    uint64_t position() override { return position_; }
    bool seek(uint64_t position) override {
        uint32_t at = 0;
        const host::DosError e =
            dos_.seek(handle_, static_cast<int64_t>(position), host::SeekOrigin::Start, at);
        if (e != host::DosError::None) {
            error = e;
            return false;
        }
        position_ = position;
        return true;
    }
    host::DosError error = host::DosError::None;

private:
    host::DosServices& dos_;
    host::FileHandle handle_;
    uint64_t position_ = 0;
};

// Plays samples through the DMA buffer, one card block at a time.
class CardSink : public SampleSink {
public:
    explicit CardSink(VoiceDriver& driver) : driver_(driver) {}
    // The mixer is switched only when the channel mode changes, and before the first sample of the
    // new mode reaches the card. Samples longer than the DMA buffer go out in buffer-sized parts,
    // each played to its end before the next is copied over it.
    bool play(std::span<const uint8_t> samples, uint8_t time_constant, bool stereo) override {
        if (stereo != stereo_) {
            const uint8_t control = driver_.mixer_read(MixerOutputControl);
            driver_.mixer_write(MixerOutputControl,
                                static_cast<uint8_t>(stereo ? control | MixerStereoFlag
                                                            : control & ~MixerStereoFlag));
            stereo_ = stereo;
        }
        while (!samples.empty()) {
            const auto part =
                static_cast<uint32_t>(std::min<size_t>(samples.size(), driver_.dma_buffer_size()));
            std::copy_n(samples.begin(), part, driver_.dma_buffer());
            if (!driver_.transfer(part, false, time_constant)) return false;
            samples = samples.subspan(part);
        }
        return true;
    }
    bool stopped() override { return driver_.stop_requested(); }
    // Puts the mixer back to mono if the last samples were stereo, so that what plays next does
    // not inherit the flag.
    ~CardSink() override {
        if (stereo_) {
            const uint8_t control = driver_.mixer_read(MixerOutputControl);
            driver_.mixer_write(MixerOutputControl,
                                static_cast<uint8_t>(control & ~MixerStereoFlag));
        }
    }

private:
    VoiceDriver& driver_;
    bool stereo_ = false;
};

// Returns 0 for a source without a level register, which includes 2; set_volume() and get_volume()
// take 0 as nothing to do.
uint8_t level_register(uint16_t source) {
    switch (source) {
        case 0:
            return MixerMasterLevel;
        case 1:
            return MixerVoiceLevel;
        case 3:
            return MixerCdLevel;
        case 4:
            return MixerLineLevel;
        default:
            return 0;
    }
}

}  // namespace

// Joins the worker before the members go away: destroying a std::thread that is still joinable
// ends the program.
VoiceDriver::~VoiceDriver() {
    stop();
}

// The DSP takes commands and their parameters through the same port and only while its busy bit is
// clear, so each byte waits for that. Giving up records DriverNoCard through fail(), and callers
// need not record it again.
bool VoiceDriver::dsp_write(uint8_t value) {
    for (int i = 0; i < DspPolls; ++i) {
        if (!(host_.ports->port_in(port(DspWritePort)) & DspBusyBit)) {
            host_.ports->port_out(port(DspWritePort), value);
            return true;
        }
    }
    fail(card::DriverNoCard);
    return false;
}

// A 1 followed by a 0 on the reset port restarts the DSP, which answers with its ready byte. Any
// other byte waiting there is read and dropped, and the next attempt begins, so up to 32 attempts
// of 512 polls each go by before the card counts as absent.
bool VoiceDriver::dsp_reset() {
    host_.ports->port_out(port(DspResetPort), 1);
    host_.ports->port_out(port(DspResetPort), 0);
    for (int attempt = 0; attempt < 32; ++attempt) {
        for (int i = 0; i < DspPolls; ++i) {
            if (host_.ports->port_in(port(DspReadStatusPort)) & DspDataWaitingBit) {
                if (host_.ports->port_in(port(DspReadDataPort)) == DspReadyByte) return true;
                break;
            }
        }
    }
    return false;
}

// The index port selects the register that the data port then reaches, so the two writes must stay
// in this order and together.
void VoiceDriver::mixer_write(uint8_t reg, uint8_t value) {
    host_.ports->port_out(port(MixerIndexPort), reg);
    host_.ports->port_out(port(MixerDataPort), value);
}

uint8_t VoiceDriver::mixer_read(uint8_t reg) {
    host_.ports->port_out(port(MixerIndexPort), reg);
    return host_.ports->port_in(port(MixerDataPort));
}

// Runs for each interrupt on the line. While no transfer of this driver is under way the interrupt
// goes to the previous handler, which then also has to acknowledge it, hence the return. Without a
// previous handler it is acknowledged here.
void VoiceDriver::interrupt_handler(void* context) {
    auto& d = *static_cast<VoiceDriver*>(context);
    if (!d.transferring_.load() && d.saved_vector_.routine) {
        d.saved_vector_.routine(d.saved_vector_.context);
        return;
    }
    // Reading this port acknowledges the interrupt at the card; without it the card would keep its
    // request raised.
    d.host_.ports->port_in(d.port(DspReadStatusPort));
    // Only capture sets block_on_card_. During playback it is 0 and the interrupt is merely
    // counted.
    if (d.block_on_card_ != 0) {
        // A capture block ended: keep it and have the card go on at once.
        d.captured_.insert(d.captured_.end(), d.dma_buffer_, d.dma_buffer_ + d.block_on_card_);
        d.block_on_card_ = 0;
        // The next block starts only if the queue could still take it whole, which keeps the queue
        // within the space start_capture() reserved. Otherwise the card stays paused until
        // take_captured() restarts it.
        if (d.run_left_ > 0 && d.captured_.size() + d.capture_block_ <= CaptureQueueLimit)
            d.start_capture_block();
    }
    {
        std::lock_guard lock(d.interrupt_mutex_);
        // A count and not a flag: a waiter compares it with the value it saw earlier, so an
        // interrupt that comes before the wait begins is not lost.
        ++d.interrupts_;
    }
    d.interrupt_arrived_.notify_all();
    if (irq_line(d.irq_).second_controller)
        d.host_.ports->port_out(PicSecondCommandPort, PicEndOfInterrupt);
    d.host_.ports->port_out(PicCommandPort, PicEndOfInterrupt);
}

// Plays or captures one DMA block and returns once its interrupt has come. It gives false on a
// stop, a DSP that does not respond or a timeout. `length` must be at least 1, since both the DMA
// controller and the DSP take the length minus one: 2048 bytes become 07FFh, sent to the DSP as
// FFh, then 07h.
bool VoiceDriver::transfer(uint32_t length, bool input, uint8_t time_constant) {
    auto& ports = *host_.ports;
    if (stop_.load()) return false;
    if (!dsp_write(DspCommandTimeConstant) || !dsp_write(time_constant)) return false;
    const uint8_t channel = dma_channel_ & 3;
    const uint16_t count = static_cast<uint16_t>(length - 1);
    host::card_ports::program_dma(ports, channel, dma_linear_, count,
                                  input ? DmaModeSingleWrite : DmaModeSingleRead);

    // Taken before the command goes out, so that an interrupt arriving before the wait below
    // already differs from it.
    uint64_t before = 0;
    {
        std::lock_guard lock(interrupt_mutex_);
        before = interrupts_;
    }
    // Must be set before the DMA command, or the handler would pass this block's interrupt on to
    // the previous handler. The guard object clears it on every way out.
    transferring_.store(true);
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done{transferring_};
    if (!dsp_write(input ? DspCommandDmaInput : DspCommandDmaOutput) ||
        !dsp_write(static_cast<uint8_t>(count)) || !dsp_write(static_cast<uint8_t>(count >> 8)))
        return false;
    std::unique_lock lock(interrupt_mutex_);
    const bool arrived = interrupt_arrived_.wait_for(
        lock, InterruptTimeout, [&] { return interrupts_ != before || stop_.load(); });
    // If the interrupt and a stop both came, the block did finish and counts as played; the next
    // transfer() then sees the stop at its top.
    const bool stopped = stop_.load() && interrupts_ == before;
    lock.unlock();
    // Halts the DSP and masks the channel, so that no more bytes move through a buffer that is
    // about to be reused or released. Only a timeout is an error; a stop is not.
    if (stopped || !arrived) {
        dsp_write(DspCommandHaltDma);
        ports.port_out(DmaSingleMaskPort, static_cast<uint8_t>(channel | DmaMaskChannelBit));
        if (!arrived) fail(card::DriverIrqError);
        return false;
    }
    return true;
}

// With interrupts off, or in the handler.
bool VoiceDriver::start_capture_block() {
    // The time constant is not sent here: start_capture() sends it once for the whole recording.
    const uint8_t channel = dma_channel_ & 3;
    const auto count = static_cast<uint16_t>(capture_block_ - 1);
    host::card_ports::program_dma(*host_.ports, channel, dma_linear_, count, DmaModeSingleWrite);
    // Set before the command: a card may end the block before the command returns.
    block_on_card_ = capture_block_;
    // Counts the block against the current run. At 0 the handler chains no further block, and the
    // worker begins the next run.
    --run_left_;
    if (dsp_write(DspCommandDmaInput) && dsp_write(static_cast<uint8_t>(count)) &&
        dsp_write(static_cast<uint8_t>(count >> 8)))
        return true;
    // Cleared before halt_capture(), which would otherwise read the count register and keep bytes
    // of a block that never started.
    block_on_card_ = 0;
    capture_error_ = card::DriverNoCard;
    halt_capture();
    return false;
}

// With interrupts off, or in the handler. Keeps what the block on the card had taken.
void VoiceDriver::halt_capture() {
    auto& ports = *host_.ports;
    const uint8_t channel = dma_channel_ & 3;
    dsp_write(DspCommandHaltDma);
    ports.port_out(DmaSingleMaskPort, static_cast<uint8_t>(channel | DmaMaskChannelBit));
    if (block_on_card_ != 0) {
        // The count register counts down from length - 1 as bytes move, and stands at
        // FFFFh once all have.
        ports.port_out(DmaClearFlipFlopPort, 0);
        // With the flip-flop cleared, the first read gives the low byte of the count and the
        // second the high byte.
        const uint8_t low = ports.port_in(dma_count_port(channel));
        const uint8_t high = ports.port_in(dma_count_port(channel));
        const auto left = static_cast<uint16_t>(low | high << 8);
        // For a block of 2048 the count starts at 2047. If 1023 is left, 2047 - 1023 = 1024 bytes
        // have moved; at FFFFh the 16-bit subtraction wraps to 2048, the whole block.
        const uint32_t moved =
            std::min<uint32_t>(static_cast<uint16_t>(block_on_card_ - 1 - left), block_on_card_);
        captured_.insert(captured_.end(), dma_buffer_, dma_buffer_ + moved);
        block_on_card_ = 0;
    }
    // From here take_captured() hands out what is queued and then the end, and the handler passes
    // later interrupts on to the previous one.
    capturing_ = false;
    transferring_.store(false);
}

// Interrupts stay off throughout, so that the first block's interrupt cannot find the state half
// set. `block` must not be 0, as the run length is divided by it; a block larger than the DMA
// buffer is cut to its size.
uint16_t VoiceDriver::start_capture(uint8_t time_constant, uint32_t block) {
    auto& ports = *host_.ports;
    ports.interrupts_off();
    captured_.clear();
    captured_.reserve(CaptureQueueLimit);
    capture_block_ = std::min(block, DmaBufferSize);
    const uint32_t per_second = voc::rate_from_time_constant(time_constant);
    // At 22000 bytes a second with blocks of 2048, a quarter second is 5500 bytes and the run is 2
    // blocks. At 8000 the division gives 0, and the lower bound makes it 1.
    run_blocks_ = std::max<uint32_t>(1, per_second / CaptureRunsPerSecond / capture_block_);
    run_left_ = 1;
    capture_error_ = 0;
    capturing_ = true;
    transferring_.store(true);
    if (!dsp_write(DspCommandTimeConstant) || !dsp_write(time_constant)) {
        capture_error_ = card::DriverNoCard;
        halt_capture();
    } else {
        start_capture_block();
    }
    // Covers a failure in start_capture_block() too, which leaves its code in capture_error_ and
    // has already halted the capture.
    const uint16_t error = capture_error_;
    ports.interrupts_on();
    return error;
}

// Each round takes what is queued, restarts a paused card and, if there was nothing to return,
// sleeps until the next interrupt, a stop or the deadline. The queue and the capture state are
// touched only with interrupts off, the waiting is done with them on.
SampleCapture::Captured VoiceDriver::take_captured(std::span<uint8_t> out) {
    auto& ports = *host_.ports;
    auto deadline = std::chrono::steady_clock::now() + InterruptTimeout;
    for (;;) {
        ports.interrupts_off();
        // Halting before the copy puts the bytes of the unfinished block into the queue, so that
        // they are handed out ahead of the end.
        if (capturing_ && stop_.load()) halt_capture();
        const size_t n = std::min(out.size(), captured_.size());
        std::copy_n(captured_.begin(), n, out.begin());
        captured_.erase(captured_.begin(), captured_.begin() + static_cast<long>(n));
        // The handler paused the card at the end of a run or for want of room: go on.
        if (capturing_ && block_on_card_ == 0 &&
            captured_.size() + capture_block_ <= CaptureQueueLimit) {
            // Runs after the first have their full length, and taking bytes out just above may
            // have made the room that was missing.
            run_left_ = run_blocks_;
            start_capture_block();
        }
        // Looked at after the restart, which may itself fail and halt the capture. Bytes still
        // queued put off the end, and its error code, to a later call.
        const bool over = !capturing_ && captured_.empty();
        const uint16_t error = capture_error_;
        uint64_t seen = 0;
        {
            // Read while interrupts are still off, so any interrupt after this point changes the
            // count and the wait below returns at once.
            std::lock_guard lock(interrupt_mutex_);
            seen = interrupts_;
        }
        ports.interrupts_on();
        if (n != 0) return {static_cast<uint32_t>(n), false, 0};
        if (over) return {0, true, error};
        std::unique_lock lock(interrupt_mutex_);
        const bool arrived = interrupt_arrived_.wait_until(
            lock, deadline, [&] { return interrupts_ != seen || stop_.load(); });
        lock.unlock();
        if (arrived) {
            // An interrupt shows that the card is alive, so the timeout starts anew.
            deadline = std::chrono::steady_clock::now() + InterruptTimeout;
            continue;
        }
        // No interrupt came in time. The capture is halted, and the next round hands out what the
        // block had taken, or the end with the error.
        ports.interrupts_off();
        if (capturing_) {
            capture_error_ = card::DriverIrqError;
            halt_capture();
        }
        ports.interrupts_on();
    }
}

// The recorder may return while the card still captures, as when its buffer or the disk is full.
// Halting queues a last partial block, so the queue is cleared after it.
void VoiceDriver::end_capture() {
    auto& ports = *host_.ports;
    ports.interrupts_off();
    if (capturing_) halt_capture();
    captured_.clear();
    ports.interrupts_on();
}

// The word belongs to the caller, who may read it while the worker writes it, hence the atomic
// access. Without a word set this does nothing.
void VoiceDriver::set_status(uint16_t value) {
    if (status_word_) std::atomic_ref<uint16_t>(*status_word_).store(value);
}

// Returns 0 or 1, with the reason for a failure left for DriverErrorCode. Once initialised, a
// further call changes nothing and ignores `ax`, which only the disk driver uses, as its buffer
// size from 1 to 32. The allocation is the last step that can fail, so a failure leaves no memory
// or vector to give back.
uint16_t VoiceDriver::initialise(uint16_t ax) {
    if (initialised_) return 0;
    if (!host_.ports || !host_.memory || (kind_ == DriverKind::Disk && !host_.dos)) {
        fail(card::DriverNotInitialised);
        return 1;
    }
    if (!dsp_reset()) {
        fail(card::DriverNoCard);
        return 1;
    }
    if (kind_ == DriverKind::Disk) {
        if (ax < 1 || ax > 32) {
            fail(card::DriverBadArgument);
            return 1;
        }
        disk_buffer_kk_ = ax;
    }
    // Twice the buffer, so that a window that does not cross a 64K page always fits: the
    // DMA controller's address wraps inside its page.
    if (host_.memory->allocate(2 * DmaBufferSize / host::ParagraphSize, dma_segment_) !=
        host::DosError::None) {
        fail(card::DriverNoMemory);
        return 1;
    }
    dma_linear_ = dma_segment_ * host::ParagraphSize;
    // With a 2048-byte buffer at 1FC00h, FC00h + 800h passes 10000h, so the window moves up to
    // 20000h. It then ends at 20800h, still inside the 4096 bytes allocated.
    if ((dma_linear_ & 0xFFFF) + DmaBufferSize > 0x10000) dma_linear_ = (dma_linear_ | 0xFFFF) + 1;
    dma_buffer_ = host_.memory->arena().data() + dma_linear_;

    const IrqLine line = irq_line(irq_);
    // With interrupts off, the handler is in place before its line is unmasked, so the first
    // interrupt cannot reach the old one by way of a half-made change.
    host_.ports->interrupts_off();
    saved_vector_ = host_.ports->get_vector(line.vector);
    host_.ports->set_vector(line.vector, {&VoiceDriver::interrupt_handler, this});
    host_.ports->port_out(line.mask_port, host_.ports->port_in(line.mask_port) & ~line.mask_bit);
    // A line of the second controller reaches the processor through the first one's line 2.
    if (line.second_controller)
        host_.ports->port_out(PicMaskPort, host_.ports->port_in(PicMaskPort) & ~PicCascadeBit);
    host_.ports->interrupts_on();
    // Input settings that arrived before initialisation were only remembered; they reach the mixer
    // here.
    if (pending_source_) set_input_source(*pending_source_);
    if (pending_filter_) set_input_filter(*pending_filter_);
    pending_source_.reset();
    pending_filter_.reset();
    initialised_ = true;
    error_.store(0);
    return 0;
}

// The source goes into bits 1 and 2, so 3 becomes 06h. The register is read first because it also
// holds the input filter flag, which must survive.
void VoiceDriver::set_input_source(uint16_t source) {
    const uint8_t v = mixer_read(MixerInputControl);
    mixer_write(MixerInputControl,
                static_cast<uint8_t>((v & ~MixerSourceMask) | (source & 3) << 1));
}

void VoiceDriver::set_input_filter(uint16_t high) {
    const uint8_t v = mixer_read(MixerInputControl);
    mixer_write(MixerInputControl,
                static_cast<uint8_t>(high ? v | MixerHighFilterFlag : v & ~MixerHighFilterFlag));
}

// Returns only when the worker has ended, so it must not be called from the worker itself. The
// flag is cleared after the join; cleared earlier, the worker could miss it, and left set it would
// end the next start() at its first block.
void VoiceDriver::stop() {
    stop_.store(true);
    // Through the lock, so that a worker between its look at the flag and its wait still
    // hears it.
    { std::lock_guard lock(interrupt_mutex_); }
    interrupt_arrived_.notify_all();
    if (worker_.joinable()) worker_.join();
    stop_.store(false);
}

// The worker goes first, since it still uses the DMA buffer and waits for the handler. Then the
// line is masked before the old vector returns, and the memory is released last. Without an
// initialised driver only the worker is stopped, so calling it twice does no harm.
void VoiceDriver::end_of_use() {
    stop();
    if (!initialised_) return;
    dsp_write(DspCommandSpeakerOff);
    const IrqLine line = irq_line(irq_);
    host_.ports->interrupts_off();
    host_.ports->port_out(line.mask_port, host_.ports->port_in(line.mask_port) | line.mask_bit);
    host_.ports->set_vector(line.vector, saved_vector_);
    host_.ports->interrupts_on();
    host_.memory->release(dma_segment_);
    dma_buffer_ = nullptr;
    initialised_ = false;
}

// Checks the request, then leaves the work to a worker and returns 0. How the work ended shows
// later, in the status word and through DriverErrorCode.
uint16_t VoiceDriver::start(card::DriverRegisters& r, bool record) {
    if (!initialised_) {
        fail(card::DriverNotInitialised);
        return card::DriverNotInitialised;
    }
    // A finished worker stays joinable until joined, so the status word tells whether it still
    // runs. At 0 it is past its last step and the join is short; with no status word set, the join
    // waits for the work to end.
    if (worker_.joinable()) {
        if (status_word_ && std::atomic_ref<uint16_t>(*status_word_).load() != 0) {
            fail(card::DriverBusy);
            return card::DriverBusy;
        }
        worker_.join();
    }
    error_.store(0);
    dos_error_.store(0);

    if (record) {
        // The disk driver gets its file handle in AX, so there the rate comes in DX. The memory
        // driver needs DX for the upper half of the buffer length.
        const uint16_t rate = kind_ == DriverKind::Memory ? r.ax : r.dx;
        if (rate < 1000) {
            fail(card::DriverBadArgument);
            return card::DriverBadArgument;
        }
        if (!dsp_write(stereo_ ? DspCommandStereoInput : DspCommandMonoInput))
            return card::DriverNoCard;
        RecordTarget target;
        target.rate = rate;
        target.stereo = stereo_;
        if (kind_ == DriverKind::Memory) {
            target.buffer = static_cast<uint8_t*>(r.es_di);
            // DX holds the upper 16 bits: DX = 1 and CX = 0 give 65536 bytes.
            target.capacity = uint32_t{r.dx} << 16 | r.cx;
            if (!target.buffer || target.capacity < MinimumRecordBuffer) {
                fail(card::DriverBadArgument);
                return card::DriverBadArgument;
            }
        } else {
            target.handle = r.ax;
            // Segment 0 means that no buffer was set; the recorder then allocates its own.
            target.staging = disk_buffer_segment_ ? host_.memory->arena().data() +
                                                        disk_buffer_segment_ * host::ParagraphSize +
                                                        disk_buffer_offset_
                                                  : nullptr;
            target.staging_size = disk_buffer_bytes();
            // The file must take its header before the recording counts as started.
            const RecordResult r = start_file_recording(dos(), target);
            if (r.error != 0) {
                fail(r.error, r.dos_error);
                return r.error;
            }
        }
        // Set before the thread exists. Set afterwards, it could overwrite the 0 of a worker that
        // ended quickly and leave the driver busy for good.
        set_status(StatusRunning);
        // The worker gets its own copy of the target, with the file positions that
        // start_file_recording() filled in, and the recorder goes on updating that copy.
        worker_ = std::thread([this, target]() mutable {
            const RecordResult r = kind_ == DriverKind::Memory
                                       ? record_into_memory(*this, target)
                                       : record_into_file(*this, dos(), target);
            // The card is quiet and the error stored before the status turns 0, so a caller who
            // sees the 0 can read the final error code.
            end_capture();
            if (r.error != 0) fail(r.error, r.dos_error);
            set_status(0);
        });
        return 0;
    }

    if (kind_ == DriverKind::Memory) {
        auto* data = static_cast<const uint8_t*>(r.es_di);
        if (!data) {
            fail(card::DriverBadArgument);
            return card::DriverBadArgument;
        }
        const auto arena = host_.memory->arena();
        // Data outside the arena has no known end. Half the range stands for no limit and keeps
        // MemorySource's sum of position and length from overflowing.
        uint64_t size = UINT64_MAX / 2;
        if (data >= arena.data() && data < arena.data() + arena.size())
            size = static_cast<uint64_t>(arena.data() + arena.size() - data);
        set_status(StatusRunning);
        worker_ = std::thread([this, data, size] {
            MemorySource source(data, size);
            CardSink sink(*this);
            const uint16_t e = play_blocks(source, sink);
            // An error that transfer() recorded, such as a missing interrupt, names the cause and
            // is kept over the code from play_blocks().
            if (e != 0 && error_.load() == 0) fail(e);
            set_status(0);
        });
        return 0;
    }

    const host::FileHandle handle = r.ax;
    set_status(StatusRunning);
    worker_ = std::thread([this, handle] {
        FileSource source(*host_.dos, handle);
        voc::Header header{};
        uint16_t e = 0;
        // Unlike data in memory, a file has a header in front of its blocks. One that is too short
        // or not valid is a bad voice file, while a failed DOS call is a read error.
        if (!source.read(header) || !voc::header_is_valid(header)) {
            e = source.error == host::DosError::None ? card::DriverBadVoiceFile
                                                     : card::DriverReadError;
        } else {
            CardSink sink(*this);
            e = play_blocks(source, sink);
        }
        if (e != 0 && error_.load() == 0) fail(e, static_cast<uint16_t>(source.error));
        set_status(0);
    });
    return 0;
}

// Each register holds two 4-bit levels, channel 1 in the upper half and channel 2 in the lower;
// any other channel number sets both. From 95h, level 3 gives 93h for channel 2 and 33h for both.
// Levels above 15 are cut to 15.
void VoiceDriver::set_volume(uint16_t source, uint16_t channel, uint16_t level) {
    const uint8_t reg = level_register(source);
    if (reg == 0) return;
    const auto l = static_cast<uint8_t>(std::min<uint16_t>(level, 15));
    uint8_t value = mixer_read(reg);
    if (channel == 1)
        value = static_cast<uint8_t>((value & 0x0F) | l << 4);
    else if (channel == 2)
        value = static_cast<uint8_t>((value & 0xF0) | l);
    else
        value = static_cast<uint8_t>(l << 4 | l);
    mixer_write(reg, value);
}

// Any channel but 2 reads the upper half: 95h gives 5 for channel 2 and 9 otherwise.
uint16_t VoiceDriver::get_volume(uint16_t source, uint16_t channel) {
    const uint8_t reg = level_register(source);
    if (reg == 0) return 0;
    const uint8_t value = mixer_read(reg);
    return channel == 2 ? value & 0x0F : value >> 4;
}

// BX selects the function, and an unknown one returns 0. Port, interrupt and DMA numbers are only
// stored. The interrupt number must stay the same from initialisation to end of use, because both
// look up the line to hook and to release from it.
uint16_t VoiceDriver::call(card::DriverRegisters& r) {
    using namespace card;
    switch (r.bx) {
        case DriverSetPort:
            base_port_ = r.ax;
            return 0;
        case DriverSetIrq:
            irq_ = static_cast<uint8_t>(r.ax & 15);
            return 0;
        case DriverSetDma:
            dma_channel_ = static_cast<uint8_t>(r.ax & 3);
            return 0;
        case DriverInitialise:
            return initialise(r.ax);
        case DriverSpeaker:
            if (initialised_) dsp_write(r.ax ? DspCommandSpeakerOn : DspCommandSpeakerOff);
            return 0;
        case DriverSetStatusWord:
            status_word_ = static_cast<uint16_t*>(r.es_di);
            return 0;
        case DriverPlay:
            return start(r, false);
        case DriverRecord:
            return start(r, true);
        case DriverStop:
            stop();
            return 0;
        case DriverEndOfUse:
            end_of_use();
            return 0;
        case DriverErrorCode:
            // Reading the codes does not clear them; the next start() that gets past its busy
            // check does.
            r.dx = dos_error_.load();
            return error_.load();
        case DriverSetBuffer:
            disk_buffer_segment_ = r.dx;
            disk_buffer_offset_ = r.ax;
            // A size outside 1 to 32 keeps the previous one, while the address is taken over in
            // any case.
            if (r.cx >= 1 && r.cx <= 32) disk_buffer_kk_ = r.cx;
            return 0;
        case DriverStereo:
            stereo_ = r.ax != 0;
            return 0;
        case DriverInputSource:
            if (initialised_) {
                set_input_source(r.ax);
            } else {
                // Kept for initialise(); a later call before then replaces it.
                pending_source_ = r.ax;
            }
            return 0;
        case DriverInputFilter:
            if (initialised_) {
                set_input_filter(r.ax);
            } else {
                pending_filter_ = r.ax;
            }
            return 0;
        case DriverSetVolume:
            if (initialised_) set_volume(r.ax, r.dx, r.cx);
            return 0;
        case DriverFilterSwitch:
            if (initialised_) {
                // AX picks the output or the input filter, and a nonzero CX switches it off.
                const uint8_t reg = r.ax ? MixerOutputControl : MixerInputControl;
                const uint8_t v = mixer_read(reg);
                mixer_write(reg, static_cast<uint8_t>(r.cx ? v | MixerFilterOffFlag
                                                           : v & ~MixerFilterOffFlag));
            }
            return 0;
        case DriverReadVolumes:
            return 0;  // the levels are read from the mixer itself
        case DriverGetVolume:
            return initialised_ ? get_volume(r.ax, r.dx) : 0;
        default:
            return 0;
    }
}

}  // namespace drivers
