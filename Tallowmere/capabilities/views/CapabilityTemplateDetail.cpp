#include "capabilities/views/CapabilityTemplateDetail.h"

#include "extensions/views/ExtensionControls.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The heading of the brief, written as it stands.
QFont briefHeadingFont()
{
    return OfficeFonts::system(12, QFont::DemiBold);
}

// A muted label over its value, which wraps over as many lines as it needs.
QWidget* templateFact(const QString& name, const QString& label, const QString& value, QWidget* parent)
{
    auto* fact = new QWidget(parent);
    fact->setObjectName(name);
    auto* column = new QVBoxLayout(fact);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(kit::textLabel(name + u"Label"_s, label, OfficeFonts::system(10, QFont::DemiBold),
                                     OfficeColors::muted(), fact));
    auto* text = new SpacedLabel(OfficeFonts::system(12), Qt::white, 3, fact);
    text->setObjectName(name + u"Value"_s);
    text->setText(value);
    column->addWidget(text);
    return fact;
}

} // namespace

CapabilityTemplateDetail::CapabilityTemplateDetail(AgentRoleTemplate role, const QString& askTitle,
                                                   std::function<void(const QString& brief)> askDirector,
                                                   std::function<void()> close, QWidget* parent)
    : QWidget(parent), role_(std::move(role))
{
    setObjectName(u"templateDetail"_s);
    OfficeColors::setTextColour(this, Qt::white);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 20, 22, 22);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(kit::symbolLabel(role_.symbol, OfficeColors::mint(), 22, this, 2), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = kit::textLabel(u"templateTitle"_s, role_.title, OfficeFonts::system(17, QFont::DemiBold), Qt::white,
                                   this, true);
    titles->addWidget(title);
    titles->addWidget(kit::textLabel(u"templateDepartment"_s, departmentTitle(role_.department),
                                     OfficeFonts::system(11), OfficeColors::muted(), this));
    header->addLayout(titles, 1);
    if (close) {
        auto* button = new OfficeSymbolButton(u"xmark"_s, 11, QSize(26, 26), this);
        button->setObjectName(u"closeTemplate"_s);
        button->setHelp(u"Close"_s);
        connect(button, &QAbstractButton::clicked, this, [close = std::move(close)] { close(); });
        header->addWidget(button, 0, Qt::AlignTop);
        close_ = button;
    }
    stack->addLayout(header);

    auto* summary = new SpacedLabel(OfficeFonts::system(12), Qt::white, 3, this);
    summary->setObjectName(u"templateSummary"_s);
    summary->setText(role_.summary);
    stack->addWidget(summary);

    stack->addWidget(templateFact(u"useWhen"_s, u"Use when"_s, role_.useWhen, this));
    stack->addWidget(templateFact(u"deliverables"_s, u"Deliverables"_s, role_.deliverables.join(u", "_s), this));
    stack->addWidget(templateFact(u"capabilities"_s, u"Capabilities to assess"_s, role_.capabilityHints.join(u", "_s), this));

    stack->addSpacing(4);
    stack->addWidget(kit::textLabel(u"briefHeading"_s, u"Brief for your director"_s, briefHeadingFont(), Qt::white, this));
    auto* surface = new ExtensionSurface(this);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(12, 10, 12, 10);
    brief_ = kit::textLabel(u"brief"_s, role_.prompt(), OfficeFonts::system(11), QColor(230, 230, 230), surface, true);
    brief_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(brief_);
    stack->addWidget(surface);

    auto* ask = new OfficePrimaryButton(askTitle, this);
    ask->setObjectName(u"askDirector"_s);
    ask->setSymbol(u"paperplane"_s);
    ask->setAutoDefault(false);
    ask->setEnabled(bool(askDirector));
    connect(ask, &QAbstractButton::clicked, this, [this, askDirector = std::move(askDirector)] {
        if (askDirector)
            askDirector(role_.prompt());
    });
    stack->addWidget(ask, 0, Qt::AlignLeft);
    stack->addStretch(1);
    ask_ = ask;
}

} // namespace lnh
