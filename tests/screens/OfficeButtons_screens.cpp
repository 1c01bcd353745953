#include "model/AccountRecords.h"
#include "platform/MotionPreference.h"
#include "screens/Screens.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace lnh {
namespace {

void hover(QWidget& widget)
{
    QEnterEvent enter(QPointF(6, 6), QPointF(6, 6), QPointF(6, 6));
    QApplication::sendEvent(&widget, &enter);
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #99999D;"));
    return label;
}

// The office's buttons, navigation rows, segmented control and fields in every state worth
// seeing, on a sheet of the given theme.
void controlsSheet(InterfaceTheme theme, const QString& name)
{
    const InterfaceTheme before = OfficeAppearance::shared().theme();
    OfficeAppearance::shared().setTheme(theme);
    // Hover and press show their end looks at once.
    MotionPreference::shared().setReduceMotion(true);
    {
        QWidget sheet;
        screens::paintDark(sheet, QColor(232, 230, 224));
        OfficeColors::fillBackground(&sheet, OfficeColors::panel());
        // As the office window gives its fields.
        QPalette placeholders = sheet.palette();
        placeholders.setColor(QPalette::PlaceholderText, OfficeColors::muted());
        sheet.setPalette(placeholders);
        auto* column = new QVBoxLayout(&sheet);
        column->setContentsMargins(22, 22, 22, 22);
        column->setSpacing(16);

        const QList<std::pair<QString, std::function<void(QAbstractButton&)>>> states{
            {QStringLiteral("Rest"), [](QAbstractButton&) {}},
            {QStringLiteral("Hovered"), [](QAbstractButton& button) { hover(button); }},
            {QStringLiteral("Pressed"), [](QAbstractButton& button) { button.setDown(true); }},
            {QStringLiteral("Disabled"), [](QAbstractButton& button) { button.setEnabled(false); }},
        };
        auto* buttons = new QGridLayout;
        buttons->setHorizontalSpacing(14);
        buttons->setVerticalSpacing(10);
        const QList<std::pair<QString, std::function<OfficeButtonSurface*()>>> kinds{
            {QStringLiteral("Primary"), [] { return new OfficePrimaryButton(QStringLiteral("Answer & continue")); }},
            {QStringLiteral("Quiet"), [] { return new OfficeQuietButton(QStringLiteral("Dismiss question")); }},
            {QStringLiteral("Quiet compact"), [] { return new OfficeQuietButton(QStringLiteral("Retry"), true); }},
        };
        for (int state = 0; state < states.size(); ++state)
            buttons->addWidget(caption(states[state].first), 0, state + 1);
        for (int kind = 0; kind < kinds.size(); ++kind) {
            buttons->addWidget(caption(kinds[kind].first), kind + 1, 0);
            for (int state = 0; state < states.size(); ++state) {
                OfficeButtonSurface* button = kinds[kind].second();
                buttons->addWidget(button, kind + 1, state + 1, Qt::AlignLeft | Qt::AlignVCenter);
                states[state].second(*button);
            }
        }
        buttons->setColumnStretch(states.size() + 1, 1);
        column->addLayout(buttons);

        auto* navigation = new QHBoxLayout;
        navigation->setSpacing(10);
        const QList<std::pair<QString, std::function<void(OfficeRailButton&)>>> rows{
            {QStringLiteral("Selected"), [](OfficeRailButton& row) { row.setSelected(true); }},
            {QStringLiteral("Selected, hovered"), [](OfficeRailButton& row) {
                 row.setSelected(true);
                 hover(row);
             }},
            {QStringLiteral("Hovered"), [](OfficeRailButton& row) { hover(row); }},
            {QStringLiteral("Rest"), [](OfficeRailButton&) {}},
        };
        for (const auto& [title, apply] : rows) {
            auto* row = new OfficeRailButton(QStringLiteral("tray"), title);
            row->setFixedWidth(170);
            apply(*row);
            navigation->addWidget(row);
        }
        navigation->addStretch(1);
        column->addLayout(navigation);

        auto* segmented = new OfficeSegmentedControl(QStringLiteral("View"));
        segmented->setOptions({
            {QStringLiteral("list"), QStringLiteral("List")},
            {QStringLiteral("board"), QStringLiteral("Board")},
            {QStringLiteral("grid"), QStringLiteral("Grid"), false},
        });
        segmented->setSelection(QStringLiteral("board"));
        segmented->setFixedWidth(330);
        column->addWidget(segmented, 0, Qt::AlignLeft);

        auto* fields = new QGridLayout;
        fields->setHorizontalSpacing(14);
        fields->setVerticalSpacing(6);
        const QList<std::pair<QString, std::function<void(OfficeFieldSurface&, QLineEdit&)>>> looks{
            {QStringLiteral("Empty"), [](OfficeFieldSurface&, QLineEdit&) {}},
            {QStringLiteral("With text"),
             [](OfficeFieldSurface&, QLineEdit& edit) { edit.setText(QStringLiteral("Quarterly report")); }},
            {QStringLiteral("Focused"),
             [](OfficeFieldSurface& surface, QLineEdit& edit) {
                 edit.setText(QStringLiteral("Quarterly report"));
                 surface.setForcedFocus(true);
             }},
            {QStringLiteral("Disabled"),
             [](OfficeFieldSurface& surface, QLineEdit& edit) {
                 edit.setText(QStringLiteral("Quarterly report"));
                 surface.setEnabled(false);
             }},
        };
        for (int look = 0; look < looks.size(); ++look) {
            auto* edit = new QLineEdit;
            edit->setPlaceholderText(QStringLiteral("Task title"));
            auto* surface = new OfficeFieldSurface(edit);
            surface->setFixedWidth(200);
            looks[look].second(*surface, *edit);
            fields->addWidget(caption(looks[look].first), 0, look);
            fields->addWidget(surface, 1, look);
        }
        fields->setColumnStretch(looks.size(), 1);
        column->addLayout(fields);
        column->addStretch(1);

        sheet.resize(900, 420);
        sheet.show();
        screens::save(sheet, name);
    }
    MotionPreference::shared().setReduceMotion(false);
    OfficeAppearance::shared().setTheme(before);
}

TEST(OfficeButtonsScreens, StandardTheme)
{
    controlsSheet(InterfaceTheme::voq, QStringLiteral("office-controls"));
}

TEST(OfficeButtonsScreens, ClassicGoldTheme)
{
    controlsSheet(InterfaceTheme::classicGold, QStringLiteral("office-controls-classic-gold"));
}

} // namespace
} // namespace lnh
