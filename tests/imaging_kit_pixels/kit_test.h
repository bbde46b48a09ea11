// The fixture of the pixel operation tests.
#pragma once

#include "fixture_builders/pixels_reference.h"

#include "platform/imaging_kit/isource.h"

#include <gtest/gtest.h>

namespace pixels_test {

// Every test starts with the kit initialised and ends it again.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(_IS3Initialize(), 0); }
    void TearDown() override { _IS3Exit(); }
};

} // namespace pixels_test
