#include "model/text/SolvaranJsonFiles.h"

#include <cmath>

namespace
{
    // The framework's formatter writes every double in its shortest round-trip form (up to 17
    // significant digits); files keep at most 15 decimal places, so doubles are rounded first.
    juce::var withRoundedDoubles (const juce::var& value)
    {
        if (value.isDouble())
        {
            const auto d = (double) value;
            return std::isfinite (d) && std::abs (d) < 1000.0 ? juce::var (std::round (d * 1.0e15) / 1.0e15) : value;
        }

        if (const auto* array = value.getArray())
        {
            juce::Array<juce::var> copy;
            for (const auto& element : *array)
                copy.add (withRoundedDoubles (element));

            return copy;
        }

        if (auto* object = value.getDynamicObject())
        {
            auto* copy = new juce::DynamicObject();
            for (const auto& property : object->getProperties())
                copy->setProperty (property.name, withRoundedDoubles (property.value));

            return juce::var (copy);
        }

        return value;
    }
}

juce::String formatJsonLine (const juce::var& value)
{
    return juce::JSON::toString (withRoundedDoubles (value), true, 15);
}

juce::String makeRandomIdentifier()
{
    return juce::Uuid().toString();
}

int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}
