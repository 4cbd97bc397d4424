/*
 * Keeps request, in-service and mask bits for two chips and picks the interrupt the processor
 * takes next. Devices latch requests with raise, best_line weighs them against mask and service
 * bits, and acknowledge moves the winner from requested to in service and returns its vector. That
 * line then blocks itself and lower priorities until a program writes an end of interrupt to the
 * command port. The slave reaches the master as a computed request on the cascade line, so its
 * interrupts occupy a service bit on both chips and need ending on both.
 */
#include "host/pc/interrupt_controllers.h"

#include "host/api/check.h"

namespace host::pc {

namespace {

constexpr uint8_t InitWordFlag = 0x10;  // command port: the first initialisation word
constexpr uint8_t InitNeedsFourthWord = 0x01;
constexpr uint8_t CommandWordThreeMask = 0x18;
constexpr uint8_t CommandWordThree = 0x08;
constexpr uint8_t ReadRegisterFlag = 0x02;
constexpr uint8_t ReadInServiceFlag = 0x01;
constexpr uint8_t SpecificEoi = 0x60;

}  // namespace

InterruptControllers::InterruptControllers(PortBus& bus) {
    chips_[0].vector_base = MasterVectorBase;
    chips_[1].vector_base = SlaveVectorBase;
    // As the BIOS leaves them: timer, keyboard and the cascade open on the master, the
    // redirected line 9 open on the slave, everything else masked until a program opens it.
    chips_[0].mask = 0xF8;
    chips_[1].mask = 0xFD;
    // The lowest port bit tells the two registers apart, so each pair must start at an even port.
    auto handler_for = [this](int index) {
        return PortHandler{[this, index](uint16_t port) -> uint8_t {
                               const Chip& chip = chips_[index];
                               if (port & 1) return chip.mask;
                               return chip.read_in_service ? chip.in_service : chip.request;
                           },
                           [this, index](uint16_t port, uint8_t value) {
                               if (port & 1) {
                                   write_mask(chips_[index], value);
                               } else {
                                   write_command(chips_[index], value);
                               }
                           }};
    };
    master_ports_ = bus.claim(MasterCommandPort, 2, handler_for(0));
    slave_ports_ = bus.claim(SlaveCommandPort, 2, handler_for(1));
}

// The order of the tests matters: the initialisation flag decides first, whatever the other bits
// are. Commands that match no test are ignored.
void InterruptControllers::write_command(Chip& chip, uint8_t value) {
    if (value & InitWordFlag) {
        chip.request = 0;
        chip.in_service = 0;
        // Initialisation opens every line, so a program that wants some closed must write the mask
        // again after the last word.
        chip.mask = 0;
        chip.read_in_service = false;
        chip.next_init_word = 2;
        chip.last_init_word = (value & InitNeedsFourthWord) ? 4 : 3;
        return;
    }
    if ((value & CommandWordThreeMask) == CommandWordThree) {
        // 0Bh selects the in-service register for later reads and 0Ah the request register;
        // without the flag bit the selection stays.
        if (value & ReadRegisterFlag) chip.read_in_service = value & ReadInServiceFlag;
        return;
    }
    if (value == NonSpecificEoi) {
        for (int bit = 0; bit < 8; ++bit) {
            if (chip.in_service & (1u << bit)) {
                chip.in_service &= static_cast<uint8_t>(~(1u << bit));
                break;
            }
        }
    } else if ((value & 0xF8) == SpecificEoi) {
        chip.in_service &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
}

// During initialisation the mask port takes the remaining words instead of a mask. After a first
// word of 11h the next three writes are words 2 to 4, and the fourth is a mask again; after 10h
// only two are taken.
void InterruptControllers::write_mask(Chip& chip, uint8_t value) {
    if (chip.next_init_word != 0) {
        // The low three bits are dropped because the line number is added there.
        if (chip.next_init_word == 2) chip.vector_base = value & 0xF8;
        chip.next_init_word =
            chip.next_init_word == chip.last_init_word ? 0 : chip.next_init_word + 1;
        return;
    }
    chip.mask = value;
}

void InterruptControllers::raise(int line) {
    VT_CHECK(line >= 0 && line < 16, "an interrupt line of the two controllers");
    if (line == CascadeLine) line = RedirectedLine;
    chips_[line / 8].request |= static_cast<uint8_t>(1u << (line % 8));
}

// Withdraws only the request; a line already acknowledged stays in service.
void InterruptControllers::lower(int line) {
    VT_CHECK(line >= 0 && line < 16, "an interrupt line of the two controllers");
    if (line == CascadeLine) line = RedirectedLine;
    chips_[line / 8].request &= static_cast<uint8_t>(~(1u << (line % 8)));
}

std::optional<int> InterruptControllers::best_line(const Chip& chip, uint8_t extra_request) {
    const uint8_t open = static_cast<uint8_t>((chip.request | extra_request) & ~chip.mask);
    for (int bit = 0; bit < 8; ++bit) {
        // A line in service blocks itself and every line of lower priority.
        if (chip.in_service & (1u << bit)) return std::nullopt;
        if (open & (1u << bit)) return bit;
    }
    return std::nullopt;
}

// Computed afresh at each call and never latched in the master, so it drops as soon as the slave
// has nothing to deliver.
uint8_t InterruptControllers::slave_output() const {
    return best_line(chips_[1], 0) ? uint8_t{1u << CascadeLine} : uint8_t{0};
}

bool InterruptControllers::has_deliverable() const {
    return best_line(chips_[0], slave_output()).has_value();
}

std::optional<uint8_t> InterruptControllers::acknowledge() {
    const std::optional<int> master_line = best_line(chips_[0], slave_output());
    if (!master_line) return std::nullopt;
    Chip& master = chips_[0];
    master.in_service |= static_cast<uint8_t>(1u << *master_line);
    if (*master_line == CascadeLine && slave_output()) {
        Chip& slave = chips_[1];
        const int slave_line = *best_line(slave, 0);
        slave.request &= static_cast<uint8_t>(~(1u << slave_line));
        slave.in_service |= static_cast<uint8_t>(1u << slave_line);
        return static_cast<uint8_t>(slave.vector_base + slave_line);
    }
    master.request &= static_cast<uint8_t>(~(1u << *master_line));
    return static_cast<uint8_t>(master.vector_base + *master_line);
}

}  // namespace host::pc
