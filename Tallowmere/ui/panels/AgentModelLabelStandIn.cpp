#include "ui/panels/AgentModelLabelStandIn.h"

#include "ui/floor/OfficeColors.h"
#include "ui/icons/OfficeIcons.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace lnh {

AgentModelLabelStandIn::AgentModelLabelStandIn(qreal size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agentModelLabel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    textLabel_ = new QLabel(this);
    textLabel_->setTextFormat(Qt::PlainText);
    QFont font = textLabel_->font();
    font.setPointSizeF(size);
    textLabel_->setFont(font);
    // The symbol a point smaller than the text, in a frame a point wider.
    symbolPixels_ = QFontInfo(font).pixelSize() - 1;
    symbolLabel_ = new QLabel(this);
    symbolLabel_->setFixedWidth(symbolPixels_ + 2);
    symbolLabel_->setAlignment(Qt::AlignCenter);
    row->addWidget(symbolLabel_);
    QPalette palette = textLabel_->palette();
    palette.setColor(QPalette::WindowText, OfficeColors::muted());
    textLabel_->setPalette(palette);
    row->addWidget(textLabel_);
    row->addStretch(1);
}

QString AgentModelLabelStandIn::text() const
{
    return model_ + QStringLiteral(" · ") + account_;
}

void AgentModelLabelStandIn::setLabel(const QString& model, const QString& symbol, const QString& account)
{
    if (model == model_ && symbol == symbol_ && account == account_ && !textLabel_->text().isEmpty())
        return;
    model_ = model;
    symbol_ = symbol;
    account_ = account;
    symbolLabel_->setPixmap(OfficeIcons::pixmap(symbol, OfficeColors::muted(), symbolPixels_, devicePixelRatioF()));
    textLabel_->setText(text());
    setAccessibleName(QStringLiteral("Model: ") + model + QStringLiteral(". Account: ") + account);
}

} // namespace lnh
