// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/keyboard_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gridlume {
namespace {

struct SliderCase {
    KeySlider slider;
    const char* caption;
    int min;
    int max;
    int startup;
};

// The keyboard window's sliders, in the order start-up writes them.
const SliderCase kSliders[] = {
    {KeySlider::Slidertl1, "Osc1", 0, 7, 0},      {KeySlider::Sliderw21, "Osc2", 0, 7, 0},
    {KeySlider::Slideramsp1, "AM1", 0, 100, 100}, {KeySlider::Slideramsp21, "AM2", 0, 100, 100},
    {KeySlider::Sliderfm1, "FM", 0, 100, 100},    {KeySlider::VScroll1, "VOL", 0, 100, 10},
    {KeySlider::slider1, "Decay", 0, 25, 10},     {KeySlider::Slidera, "Attack", 1, 25, 25},
    {KeySlider::Slidercut1, "", 0, 2000, 1000},   {KeySlider::Slidercut21, "", 0, 2000, 1000},
};

TEST(KeyboardSettings, StartUpWritesEachSliderOnceInOrder) {
    KeyboardSettings settings;
    std::vector<std::pair<KeySlider, std::int16_t>> written;
    settings.value_changed.Connect(
        [&](KeySlider slider, std::int16_t value) { written.emplace_back(slider, value); });
    settings.WriteStartupValues();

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
        settings.SetValue(c.slider, c.min - 1);
        EXPECT_EQ(settings.Value(c.slider), c.min);
        settings.SetValue(c.slider, c.max + 1);
        EXPECT_EQ(settings.Value(c.slider), c.max);
        settings.SetValue(c.slider, (c.min + c.max) / 2);
        EXPECT_EQ(settings.Value(c.slider), (c.min + c.max) / 2);
    }
}

TEST(KeyboardSettings, TheSourceReadsEverySliderButVol) {
    KeyboardSettings settings;
    settings.SetValue(KeySlider::Slidertl1, 3);
    settings.SetValue(KeySlider::Sliderw21, 6);
    settings.SetValue(KeySlider::Slideramsp1, 41);
    settings.SetValue(KeySlider::Slideramsp21, 52);
    settings.SetValue(KeySlider::Sliderfm1, 63);
    settings.SetValue(KeySlider::slider1, 4);
    settings.SetValue(KeySlider::Slidera, 17);
    settings.SetValue(KeySlider::Slidercut1, 1234);
    settings.SetValue(KeySlider::Slidercut21, 321);

    for (int vol : {0, 37, 100}) {
        settings.SetValue(KeySlider::VScroll1, vol);
        const NoteSource s = settings.Source(9);
        EXPECT_EQ(s.wave1, 3);
        EXPECT_EQ(s.wave2, 6);
        EXPECT_EQ(s.am1, 41);
        EXPECT_EQ(s.am2, 52);
        EXPECT_EQ(s.fm, 63);
        EXPECT_EQ(s.decay, 4);
        EXPECT_EQ(s.attack, 17);
        EXPECT_EQ(s.cut, 1234);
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
    settings.WaveSliderPressed(KeySlider::Slidertl1);
    EXPECT_TRUE(settings.label_visible());
    EXPECT_EQ(settings.label_caption(), "");
    settings.WaveSliderReleased(KeySlider::Slidertl1);
    EXPECT_FALSE(settings.label_visible());
}

TEST_F(ValueLabelTest, AMoveShowsTheSlidersOwnValueAsOneDigit) {
    for (KeySlider slider : {KeySlider::Slidertl1, KeySlider::Sliderw21}) {
        for (int value = 0; value <= 7; ++value) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(slider) << " at " << value);
            settings.WaveSliderPressed(slider);
            settings.SetValue(slider, value);
            settings.WaveSliderMoved(slider);
            EXPECT_TRUE(settings.label_visible());
            EXPECT_EQ(settings.label_caption(), std::string(1, static_cast<char>('0' + value)));
            settings.WaveSliderReleased(slider);
            EXPECT_FALSE(settings.label_visible());
        }
    }
}

TEST_F(ValueLabelTest, APressWithoutMovementShowsTheLastCaptionOfEitherSlider) {
    settings.SetValue(KeySlider::Slidertl1, 5);
    settings.WaveSliderPressed(KeySlider::Slidertl1);
    settings.WaveSliderMoved(KeySlider::Slidertl1);
    settings.WaveSliderReleased(KeySlider::Slidertl1);

    settings.SetValue(KeySlider::Sliderw21, 2);
    settings.WaveSliderPressed(KeySlider::Sliderw21);
    EXPECT_TRUE(settings.label_visible());
    EXPECT_EQ(settings.label_caption(), "5");
    settings.WaveSliderMoved(KeySlider::Sliderw21);
    EXPECT_EQ(settings.label_caption(), "2");
}

TEST_F(ValueLabelTest, OtherSlidersHaveNoValueDisplay) {
    for (KeySlider slider :
         {KeySlider::Slideramsp1, KeySlider::VScroll1, KeySlider::Slidera, KeySlider::Slidercut1}) {
        settings.WaveSliderPressed(slider);
        settings.WaveSliderMoved(slider);
        EXPECT_FALSE(settings.label_visible());
        EXPECT_EQ(settings.label_caption(), "");
    }
    EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace gridlume
