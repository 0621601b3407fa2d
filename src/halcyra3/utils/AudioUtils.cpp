/*
 * Turns levels and pan positions into left and right gain factors, and gives sources without
 * random access a cache that offers it.
 */
#include "halcyra3/utils/AudioUtils.h"

#include "halcyra3/filters/CacheFilter.h"

#include <algorithm>

namespace halcyra {

AudioUtils::PanFactors AudioUtils::voiceFactors(double decibels, bool mono) {
    const double factor = decibelsToFactor(decibels);
    if (!mono) return {factor, factor};
    const PanFactors pan = panToFactors(0);
    return {pan.left * factor, pan.right * factor};
}

AudioUtils::PanFactors AudioUtils::panToFactors(double pan, double centreDecibels) {
    const double centre = decibelsToFactor(centreDecibels);
    pan = std::clamp(pan, -1.0, 1.0);
    // At pan 0.5 and the default centre of about 0.708, left is 0.354 and right 0.354 + 0.5 =
    // 0.854.
    if (pan > 0) return {centre * (1 - pan), centre * (1 - pan) + pan};
    return {centre * (1 + pan) - pan, centre * (1 + pan)};
}

std::shared_ptr<IRandomAccessSource> AudioUtils::toRandomAccessSource(const AudioSourcePtr& source) {
    if (auto ranges = std::dynamic_pointer_cast<IRandomAccessSource>(source)) return ranges;
    return std::make_shared<CacheFilter>(source);
}

} // namespace halcyra
