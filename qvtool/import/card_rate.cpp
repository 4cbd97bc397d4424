/*
 * Tries each time constant against the byte rate wanted for all channels together, then divides
 * the nearest back to a rate per channel.
 */
#include "qvtool/import/card_rate.h"

#include <cmath>

#include "format/voice_format.h"

namespace qvtool {

namespace {

double byte_rate_hz(unsigned time_constant) {
    // No constant passed here exceeds MaxCardTimeConstant, so the divisor is at least 22.
    return 1'000'000.0 / (256.0 - time_constant);
}

}  // namespace

CardRate nearest_card_rate(double rate_hz, unsigned channels) {
    const double wanted = rate_hz * channels;
    unsigned best = 0;
    for (unsigned tc = 1; tc <= MaxCardTimeConstant; ++tc) {
        // A tie keeps the lower constant, the slower rate. Stereo at 11025 Hz wants 22050 bytes a
        // second and gets 211, which gives 22222.
        if (std::abs(byte_rate_hz(tc) - wanted) < std::abs(byte_rate_hz(best) - wanted)) best = tc;
    }
    const auto tc = static_cast<uint8_t>(best);
    CardRate r;
    r.time_constant = tc;
    r.rate_hz = byte_rate_hz(tc) / channels;
    r.stated_hz = channels == 2 ? voc::rate_from_extended_constant(extended_constant_for(tc), true)
                                : voc::rate_from_time_constant(tc);
    return r;
}

}  // namespace qvtool
