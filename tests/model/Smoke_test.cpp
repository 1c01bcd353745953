#include "model/OfficeState.h"
#include <gtest/gtest.h>
TEST(Smoke, Initial) { auto s = lnh::OfficeState::initial(QString()); EXPECT_EQ(s.offices.size(), 1); }
