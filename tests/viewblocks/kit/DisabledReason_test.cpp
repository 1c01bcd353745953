#include "viewblocks/kit/DisabledReason.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A control that is off says why in its tooltip; once it is on again, its own tooltip is back, also
// one it was given while it was off, and no reason stays behind.
TEST(DisabledReason, TheReasonStandsInTheTooltipOnlyWhileTheControlIsOff)
{
    QPushButton button(u"Send"_s);
    button.setToolTip(u"Sends the message"_s);
    const struct {
        const char* step;
        std::function<void()> change;
        bool enabled;
        QString toolTip;
    } steps[] = {
        {"on", [&] { kit::setEnabledOr(&button, {}); }, true, u"Sends the message"_s},
        {"off", [&] { kit::setEnabledOr(&button, u"Type a message first."_s); }, false, u"Type a message first."_s},
        {"off for another reason", [&] { kit::setEnabledOr(&button, u"Sending…"_s); }, false, u"Sending…"_s},
        {"on again", [&] { kit::setEnabledOr(&button, {}); }, true, u"Sends the message"_s},
        {"a new tooltip of its own", [&] { button.setToolTip(u"Sends it now"_s); }, true, u"Sends it now"_s},
        {"off, and its tooltip set again on the way",
         [&] {
             button.setToolTip(u"Sends it at once"_s);
             kit::setEnabledOr(&button, u"Type a message first."_s);
         },
         false, u"Type a message first."_s},
        {"on with the tooltip given last", [&] { kit::setEnabledOr(&button, {}); }, true, u"Sends it at once"_s},
        {"off again", [&] { kit::setEnabledOr(&button, u"Sending…"_s); }, false, u"Sending…"_s},
        {"on, with a tooltip it was given while off",
         [&] {
             button.setToolTip(u"Sends it later"_s);
             kit::setEnabledOr(&button, {});
         },
         true, u"Sends it later"_s},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.change();
        EXPECT_EQ(button.isEnabled(), step.enabled);
        EXPECT_EQ(button.toolTip(), step.toolTip);
    }

    QPushButton plain(u"Save"_s);
    kit::setEnabledOr(&plain, u"Nothing has changed yet."_s);
    kit::setEnabledOr(&plain, {});
    EXPECT_TRUE(plain.toolTip().isEmpty()) << "a control without a tooltip of its own keeps none";
}

} // namespace
} // namespace lnh
