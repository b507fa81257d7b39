#include "core/clivocabulary.h"

#include <algorithm>

namespace kestrune::KestruneProcessStages {

bool isTerminal(KestruneProcessStage stage)
{
    return stage == KestruneProcessStage::success || stage == KestruneProcessStage::failed;
}

const std::vector<KestruneProcessStage> &intermediateStages()
{
    static const std::vector<KestruneProcessStage> stages = [] {
        std::vector<KestruneProcessStage> all = allCases<KestruneProcessStage>();
        std::erase_if(all, isTerminal);
        return all;
    }();
    return stages;
}

const std::vector<KestruneProcessStage> &terminalStages()
{
    static const std::vector<KestruneProcessStage> stages{KestruneProcessStage::success,
                                                          KestruneProcessStage::failed};
    return stages;
}

std::optional<KestruneProcessStage> fromIntermediateRawValue(QStringView raw)
{
    const std::optional<KestruneProcessStage> stage = fromRawValue<KestruneProcessStage>(raw);
    if (!stage || isTerminal(*stage))
        return std::nullopt;
    return stage;
}

} // namespace kestrune::KestruneProcessStages
