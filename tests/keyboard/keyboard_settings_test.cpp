// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/keyboard_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gridlume {
namespace {

// Pins down the keyboard window's sliders and the value label that belongs to the two wave
// sliders. One table of captions, ranges and start-up values drives the first tests, which check
// the start-up writes, the clamping at both ends and the NoteSource built from the current values.
// The ValueLabelTest fixture then takes the label through press, move and release. It connects its
// counter after the start-up values are written, so notices holds only label changes that a test
// itself causes.
struct SliderCase {
    KeySetting slider;
    const char* caption;
    int min;
    int max;
    int startup;
};

// The keyboard window's sliders, in the order start-up writes them.
const SliderCase kSliders[] = {
    {KeySetting::Shape1, "Osc1", 0, 7, 0},   {KeySetting::Shape2, "Osc2", 0, 7, 0},
    {KeySetting::AM1, "AM1", 0, 100, 100},   {KeySetting::AM2, "AM2", 0, 100, 100},
    {KeySetting::FM, "FM", 0, 100, 100},     {KeySetting::Volume, "VOL", 0, 100, 10},
    {KeySetting::Decay, "Decay", 0, 25, 10}, {KeySetting::Attack, "Attack", 1, 25, 25},
    {KeySetting::Cut1, "", 0, 2000, 1000},   {KeySetting::Cut2, "", 0, 2000, 1000},
};

TEST(KeyboardSettings, StartUpWritesEachSliderOnceInOrder) {
    KeyboardSettings settings;
    std::vector<std::pair<KeySetting, std::int16_t>> written;
    // Connected before the start-up write, because the test sees the values only through this
    // signal and a later connection would record nothing.
    settings.value_changed.Connect(
        [&](KeySetting slider, std::int16_t value) { written.emplace_back(slider, value); });
    settings.WriteStartupValues();

    // Must be an ASSERT: the loop indexes written by table row, so a short list has to stop the
    // test here.
    ASSERT_EQ(written.size(), std::size(kSliders));
    for (std::size_t i = 0; i < std::size(kSliders); ++i) {
        SCOPED_TRACE(kSliders[i].caption);
        EXPECT_EQ(written[i].first, kSliders[i].slider);
        EXPECT_EQ(written[i].second, kSliders[i].startup);
        EXPECT_EQ(settings.Value(kSliders[i].slider), kSliders[i].startup);
    }
}

TEST(KeyboardSettings, EachSliderKeepsItsRangeAndCaption) {
    KeyboardSettings settings;
    for (const SliderCase& c : kSliders) {
        SCOPED_TRACE(static_cast<int>(c.slider));
        EXPECT_STREQ(InfoOf(c.slider).caption, c.caption);
        // One step outside either end lands on that end. For Attack, 0 becomes 1, so the slider
        // cannot yield an attack step of 0.
        settings.SetValue(c.slider, c.min - 1);
        EXPECT_EQ(settings.Value(c.slider), c.min);
        settings.SetValue(c.slider, c.max + 1);
        EXPECT_EQ(settings.Value(c.slider), c.max);
        // A value inside the range is kept as given; for Attack the midpoint is (1 + 25) / 2 = 13.
        settings.SetValue(c.slider, (c.min + c.max) / 2);
        EXPECT_EQ(settings.Value(c.slider), (c.min + c.max) / 2);
    }
}

// Each slider gets a different value, so two fields swapped in the source would show up.
TEST(KeyboardSettings, TheSourceReadsEverySliderButVol) {
    KeyboardSettings settings;
    settings.SetValue(KeySetting::Shape1, 3);
    settings.SetValue(KeySetting::Shape2, 6);
    settings.SetValue(KeySetting::AM1, 41);
    settings.SetValue(KeySetting::AM2, 52);
    settings.SetValue(KeySetting::FM, 63);
    settings.SetValue(KeySetting::Decay, 4);
    settings.SetValue(KeySetting::Attack, 17);
    settings.SetValue(KeySetting::Cut1, 1234);
    settings.SetValue(KeySetting::Cut2, 321);

    for (int vol : {0, 37, 100}) {
        settings.SetValue(KeySetting::Volume, vol);
        const NoteSource s = settings.Source(9);
        // The source carries raw slider positions. Swapping the two shapes and turning AM 70 into
        // a rate of 30 happen later, when the note is triggered.
        EXPECT_EQ(s.wave1, 3);
        EXPECT_EQ(s.wave2, 6);
        EXPECT_EQ(s.am1, 41);
        EXPECT_EQ(s.am2, 52);
        EXPECT_EQ(s.fm, 63);
        EXPECT_EQ(s.decay, 4);
        EXPECT_EQ(s.attack, 17);
        EXPECT_EQ(s.cut1, 1234);
        EXPECT_EQ(s.cut2, 321);
        EXPECT_EQ(s.tone, 9);
    }
}

// ---- lblvalue ------------------------------------------------------------------------------

class ValueLabelTest : public ::testing::Test {
  protected:
    ValueLabelTest() {
        settings.WriteStartupValues();
        settings.label_changed.Connect([this] { ++notices; });
    }
    KeyboardSettings settings;
    int notices = 0;
};

TEST_F(ValueLabelTest, HiddenAndEmptyUntilUsed) {
    EXPECT_FALSE(settings.label_visible());
    EXPECT_EQ(settings.label_caption(), "");
    // A press only makes the label visible. The caption stays empty although Shape1 already holds
    // its start-up value.
    settings.WaveSliderPressed(KeySetting::Shape1);
    EXPECT_TRUE(settings.label_visible());
    EXPECT_EQ(settings.label_caption(), "");
    settings.WaveSliderReleased(KeySetting::Shape1);
    EXPECT_FALSE(settings.label_visible());
}

TEST_F(ValueLabelTest, AMoveShowsTheSlidersOwnValueAsOneDigit) {
    for (KeySetting slider : {KeySetting::Shape1, KeySetting::Shape2}) {
        for (int value = 0; value <= 7; ++value) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(slider) << " at " << value);
            settings.WaveSliderPressed(slider);
            settings.SetValue(slider, value);
            // The move notice comes after SetValue because it puts the stored value into the
            // caption; SetValue alone leaves the caption as it was.
            settings.WaveSliderMoved(slider);
            EXPECT_TRUE(settings.label_visible());
            EXPECT_EQ(settings.label_caption(), std::string(1, static_cast<char>('0' + value)));
            settings.WaveSliderReleased(slider);
            EXPECT_FALSE(settings.label_visible());
        }
    }
}

TEST_F(ValueLabelTest, APressWithoutMovementShowsTheLastCaptionOfEitherSlider) {
    settings.SetValue(KeySetting::Shape1, 5);
    settings.WaveSliderPressed(KeySetting::Shape1);
    settings.WaveSliderMoved(KeySetting::Shape1);
    settings.WaveSliderReleased(KeySetting::Shape1);

    settings.SetValue(KeySetting::Shape2, 2);
    settings.WaveSliderPressed(KeySetting::Shape2);
    EXPECT_TRUE(settings.label_visible());
    // Both wave sliders share one caption, so Shape1's 5 stays on show until Shape2 reports a
    // move, even though Shape2 is already at 2.
    EXPECT_EQ(settings.label_caption(), "5");
    settings.WaveSliderMoved(KeySetting::Shape2);
    EXPECT_EQ(settings.label_caption(), "2");
}

TEST_F(ValueLabelTest, OtherSlidersHaveNoValueDisplay) {
    for (KeySetting slider :
         {KeySetting::AM1, KeySetting::Volume, KeySetting::Attack, KeySetting::Cut1}) {
        settings.WaveSliderPressed(slider);
        settings.WaveSliderMoved(slider);
        EXPECT_FALSE(settings.label_visible());
        EXPECT_EQ(settings.label_caption(), "");
    }
    // The calls for these sliders must not even raise label_changed, which a check of the final
    // label state alone would miss.
    EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace gridlume
