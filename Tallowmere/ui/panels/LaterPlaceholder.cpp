#include "ui/panels/LaterPlaceholder.h"

#include "ui/floor/OfficeColors.h"
#include "ui/floor/OfficeFonts.h"

#include <QLabel>

namespace lnh::panels {

QString laterText(const QString& what, int issue)
{
    return QStringLiteral("%1 comes with issue %2.").arg(what).arg(issue);
}

QWidget* laterPlaceholder(const QString& what, int issue, QWidget* parent)
{
    auto* label = new QLabel(laterText(what, issue), parent);
    label->setObjectName(QStringLiteral("laterPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, OfficeColors::muted());
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSizeF(OfficeFonts::pointSize(11));
    label->setFont(font);
    return label;
}

} // namespace lnh::panels
