#pragma once

#include "halcyra3/modulation/IModulationData.h"
#include "halcyra3/modulation/IPerformableModulation.h"
#include "halcyra3/modulation/ModulationKeyframe.h"

#include <memory>

namespace halcyra::test {

// A step in a line: 0 up to frame `at`, `height` from the next frame on. Counts how often it
// was realized.
class StepModulation : public IPerformableModulation {
public:
    StepModulation(double at, double height) : _at(at), _height(height) {}
    void realize(IModulationData& data) override {
        data.addKeyframe(std::make_shared<ModulationKeyframe>(_at, 0));
        data.addKeyframe(std::make_shared<ModulationKeyframe>(_at + 1, _height));
        ++realized;
    }
    int realized = 0;

private:
    double _at;
    double _height;
};

} // namespace halcyra::test
