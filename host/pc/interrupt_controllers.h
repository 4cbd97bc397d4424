// The two cascaded interrupt controllers of the AT: the master on ports 20h/21h with
// lines 0-7 at vectors 08h-0Fh, the slave on 0A0h/0A1h with lines 8-15 at 70h-77h, the
// slave's output on the master's line 2. Fixed priority (line 0 highest), edge requests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/api/card_ports.h"
#include "host/pc/port_bus.h"

namespace host::pc {

// The ports and values programs use, defined once with the rest of what they program.
inline constexpr uint16_t MasterCommandPort = host::card_ports::PicCommandPort;
inline constexpr uint16_t MasterMaskPort = host::card_ports::PicMaskPort;
inline constexpr uint16_t SlaveCommandPort = host::card_ports::PicSecondCommandPort;
inline constexpr uint16_t SlaveMaskPort = host::card_ports::PicSecondMaskPort;
inline constexpr uint8_t NonSpecificEoi = host::card_ports::PicEndOfInterrupt;
inline constexpr uint8_t MasterVectorBase = host::card_ports::PicVectorBase;
inline constexpr uint8_t SlaveVectorBase = host::card_ports::PicSecondVectorBase;
inline constexpr int CascadeLine = 2;
// On the AT bus the pin that was line 2 on the PC arrives at the slave's line 9.
inline constexpr int RedirectedLine = 9;

class InterruptControllers {
public:
    explicit InterruptControllers(PortBus& bus);

    // A device's line rises (a request is latched) or falls (an unacknowledged request is
    // withdrawn). Line 2 is the bus pin and arrives at line 9.
    void raise(int line);
    void lower(int line);

    // True when some request could be taken by the processor now.
    bool has_deliverable() const;
    // Takes the highest-priority request that may run now, marks it in service and gives
    // its vector.
    std::optional<uint8_t> acknowledge();

    uint8_t mask(int controller) const { return chips_[controller].mask; }
    uint8_t in_service(int controller) const { return chips_[controller].in_service; }
    uint8_t requests(int controller) const { return chips_[controller].request; }

private:
    struct Chip {
        uint8_t request = 0;
        uint8_t in_service = 0;
        uint8_t mask = 0xFF;
        uint8_t vector_base = 0;
        bool read_in_service = false;
        // The number of the initialisation word expected next on the mask port (2 to
        // last_init_word), or 0 outside initialisation.
        int next_init_word = 0;
        int last_init_word = 0;
    };

    void write_command(Chip& chip, uint8_t value);
    void write_mask(Chip& chip, uint8_t value);
    static std::optional<int> best_line(const Chip& chip, uint8_t extra_request);
    uint8_t slave_output() const;

    std::array<Chip, 2> chips_;
    PortRegistration master_ports_;
    PortRegistration slave_ports_;
};

}  // namespace host::pc
