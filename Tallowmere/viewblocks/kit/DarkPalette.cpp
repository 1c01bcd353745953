#include "viewblocks/kit/DarkPalette.h"

#include "viewblocks/kit/OfficeColors.h"

namespace lnh {

QPalette office::darkPalette(QPalette palette)
{
    const QColor text(236, 236, 236);
    palette.setColor(QPalette::Window, OfficeColors::desk());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, OfficeColors::panel());
    palette.setColor(QPalette::AlternateBase, OfficeColors::rail());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, OfficeColors::panel());
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, OfficeColors::mint());
    palette.setColor(QPalette::HighlightedText, OfficeColors::onAccent());
    palette.setColor(QPalette::ToolTipBase, OfficeColors::panel());
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, OfficeColors::muted());
    palette.setColor(QPalette::Link, OfficeColors::mint());
    palette.setColor(QPalette::BrightText, text);
    // The shades the style draws edges, bevels and scroll bars from: a desktop's light theme would
    // otherwise give the dark window pale frames and handles.
    palette.setColor(QPalette::Light, OfficeColors::line().lighter(160));
    palette.setColor(QPalette::Midlight, OfficeColors::line().lighter(125));
    palette.setColor(QPalette::Mid, OfficeColors::line());
    palette.setColor(QPalette::Dark, OfficeColors::rail());
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, OfficeColors::muted());
    palette.setColor(QPalette::Disabled, QPalette::Text, OfficeColors::muted());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, OfficeColors::muted());
    palette.setColor(QPalette::Disabled, QPalette::Base, OfficeColors::desk());
    palette.setColor(QPalette::Disabled, QPalette::Button, OfficeColors::rail());
    palette.setColor(QPalette::Disabled, QPalette::Highlight, OfficeColors::line());
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, OfficeColors::muted());
    return palette;
}

} // namespace lnh
