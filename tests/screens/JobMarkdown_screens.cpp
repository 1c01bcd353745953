#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "window/workroom/JobConversationRow.h"

#include <QLocale>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString longAnswer = uR"(# Supplier review

I compared the three offers against the brief. **Offer B** is the best value; *Offer C* is cheaper but
ships too late, and ~~Offer A~~ has been withdrawn. Details are in `offers.xlsx` and on the
[supplier portal](https://example.com/portal).

## Findings

- Offer B is 12% below A with the same delivery time.
- Only B carries a two-year warranty.
  - C ships in eight weeks.
1. Confirm the delivery address.
2. Sign before **Friday**.

> The price holds until the end of the month.

### Totals

```python
offers = {"A": 18_400, "B": 16_200, "C": 14_900}
best = min((price, name) for name, price in offers.items() if name != "C")
print(f"Recommended: {best[1]} at {best[0]:,} EUR, a very long line that scrolls sideways rather than wrapping")
```

---

[Offer comparison](/Users/dana/Documents/Offers/comparison-with-a-rather-long-file-name.pdf)

The signed contract goes to [the contracts folder](/Users/dana/Contracts/) once it is back.

1) A number with a parenthesis starts no list here, and **stars** still mark strong text.)"_s;

class JobMarkdownScreens : public test::StoreTest {};

// A long answer as the agent page shows it: in Dana's conversation row.
TEST_F(JobMarkdownScreens, LongAnswer)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QUuid id = addJob(JobStatus::done, [](Job& job) {
        job.created = Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(9, 12)));
        job.title = u"Review the supplier offers"_s;
        job.prompt = u"Review the three supplier offers and recommend one."_s;
        job.text = longAnswer;
    });

    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    QPalette surface = sheet.palette();
    surface.setColor(QPalette::Window, OfficeColors::rail());
    sheet.setPalette(surface);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 12, 24, 12);
    auto* row = new JobConversationRow(*store, &sheet);
    row->setInputs(*store->job(id), QColor(90, 200, 250), [](const Job&) {});
    column->addWidget(row);
    column->addStretch(1);
    sheet.resize(680, sheet.heightForWidth(680) > 0 ? sheet.heightForWidth(680) : 1300);
    sheet.show();
    screens::settle();
    sheet.resize(680, sheet.heightForWidth(680));
    screens::save(sheet, u"job-markdown-answer"_s);
    QLocale::setDefault(previous);
}

// The same answer alone at a narrow width: wrapped text, a cut path, a code block to scroll.
TEST_F(JobMarkdownScreens, NarrowAnswer)
{
    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(18, 18, 18, 18);
    auto* view = new JobMarkdownView(&sheet);
    view->setText(longAnswer);
    column->addWidget(view);
    column->addStretch(1);
    sheet.show();
    screens::settle();
    sheet.resize(380, sheet.heightForWidth(380));
    screens::save(sheet, u"job-markdown-narrow"_s);
}

} // namespace
} // namespace lnh
