#pragma once

// The owner's hand in end-to-end window tests: a click lands only where the owner could click.

#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace lnh::test {

// The older name of settle(), kept while the office window tests still call it.
inline void settleWindow()
{
    settle();
}

// Clicks a button as the owner can: shown, enabled, and in the window that takes input now (the
// open sheet, when there is one). Fails the current test otherwise.
inline void clickAsOwner(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        ASSERT_EQ(button->window(), modal) << button->objectName().toStdString() << " lies under another sheet ("
                                           << modal->metaObject()->className() << ")";
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
}

} // namespace lnh::test
