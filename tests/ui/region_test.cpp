// Regions, the region of a skin image, and the stored window placement.
#include <gtest/gtest.h>

#include "platform/ui/Region.h"
#include "platform/ui/Window.h"
#include "shell/ui/RegionFromBitmap.h"

using platform::ui::Bitmap;
using platform::ui::Region;

namespace {

constexpr uint32_t kKey = 0xFF00FF;
constexpr uint32_t kBody = 0x204080;

std::vector<uint8_t> RegionOf(const Bitmap& bmp, COLORREF tolerance = RGB(16, 16, 16))
{
  std::vector<uint8_t> data;
  EXPECT_TRUE(RegionFromBitmap(&bmp, tolerance, data));
  return data;
}

Region Parse(const std::vector<uint8_t>& data)
{
  auto r = Region::FromRegionData(data.data(), data.size());
  EXPECT_TRUE(r.has_value());
  return r.value_or(Region());
}

}  // namespace

TEST(RegionTest, UnionCoalescesAndSerializesCanonically)
{
  // two ways of building the same L shape give the same rectangles and the same bytes
  Region a = Region::FromRects({{0, 0, 10, 1}, {0, 1, 10, 2}, {0, 2, 4, 5}});
  Region b = Region::FromRect({0, 2, 4, 5});
  b.Union(Region::FromRect({0, 0, 10, 2}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.ToRegionData(), b.ToRegionData());
  ASSERT_EQ(a.Rects().size(), 2u);
  EXPECT_EQ(a.Rects()[0], (RECT{0, 0, 10, 2}));
  EXPECT_EQ(a.Rects()[1], (RECT{0, 2, 4, 5}));
  EXPECT_EQ(a.Box(), (RECT{0, 0, 10, 5}));
  EXPECT_EQ(a.Type(), COMPLEXREGION);
  EXPECT_TRUE(a.Contains(9, 1));
  EXPECT_FALSE(a.Contains(9, 2));
  EXPECT_EQ(Region::FromRect({1, 1, 3, 3}).Type(), SIMPLEREGION);
  EXPECT_EQ(Region().Type(), NULLREGION);
  // touching and overlapping spans merge
  EXPECT_EQ(Region::FromRects({{0, 0, 5, 1}, {5, 0, 8, 1}, {2, 0, 6, 1}}).Rects(), (std::vector<RECT>{{0, 0, 8, 1}}));
}

TEST(RegionTest, RegionDataRoundTripsAndRejectsMalformedBlocks)
{
  const Region r = Region::FromRects({{3, 4, 9, 6}, {1, 6, 2, 7}});
  const std::vector<uint8_t> data = r.ToRegionData();
  ASSERT_EQ(data.size(), 32u + 16u * r.Rects().size());
  EXPECT_EQ(data[0], 32);  // dwSize
  EXPECT_EQ(data[4], 1);   // RDH_RECTANGLES
  EXPECT_EQ(Parse(data), r);
  std::vector<uint8_t> truncated(data.begin(), data.end() - 1);
  EXPECT_FALSE(Region::FromRegionData(truncated.data(), truncated.size()));
  std::vector<uint8_t> badHeader = data;
  badHeader[0] = 40;
  EXPECT_FALSE(Region::FromRegionData(badHeader.data(), badHeader.size()));
  EXPECT_FALSE(Region::FromRegionData(nullptr, 0));
}

TEST(RegionFromBitmapTest, ColourKeyIsPixelZeroAndToleranceWorksPerChannel)
{
  struct Case {
    uint32_t key;
    uint32_t pixel;
    bool bCut;
  };
  const Case cases[] = {
      {0xFFFFFF, 0xEFEFEF, true},   // white key: every channel at least 239 is cut
      {0xFFFFFF, 0xEEFFFF, false},  // 238 in one channel stays
      {0xFAFAFA, 0xEAFFEA, true},   // key channel 250: 234..255
      {0xFAFAFA, 0xE9FAFA, false},  // 233 stays
      {0x101010, 0x000000, true},   // ranges stop at 0
      {0x808080, 0x907080, true},  {0x808080, 0x918080, false},
  };
  for (const Case& c : cases) {
    Bitmap bmp(3, 1, c.key);
    bmp.Set(1, 0, c.pixel);
    bmp.Set(2, 0, kBody);
    const Region r = Parse(RegionOf(bmp));
    EXPECT_EQ(r.Contains(1, 0), !c.bCut) << std::hex << c.key << " " << c.pixel;
    EXPECT_FALSE(r.Contains(0, 0));
    EXPECT_TRUE(r.Contains(2, 0));
  }
}

TEST(RegionFromBitmapTest, OpaqueRunsOfEachRowBecomeTheRegion)
{
  // rounded-corner skin: key colour at the corners only
  Bitmap bmp(6, 4, kBody);
  for (auto [x, y] : {std::pair{0, 0}, {5, 0}, {0, 3}, {5, 3}}) bmp.Set(x, y, kKey);
  bmp.Set(2, 1, kKey);  // a hole
  const Region r = Parse(RegionOf(bmp));
  EXPECT_EQ(r.Box(), (RECT{0, 0, 6, 4}));
  EXPECT_FALSE(r.Contains(0, 0));
  EXPECT_FALSE(r.Contains(2, 1));
  EXPECT_TRUE(r.Contains(1, 0));
  EXPECT_TRUE(r.Contains(3, 1));
  EXPECT_TRUE(r.Contains(0, 1));
  // a picture transparent everywhere gives an empty region (not a failure)
  const Region empty = Parse(RegionOf(Bitmap(4, 4, kKey)));
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Type(), NULLREGION);
  // no picture: no region
  std::vector<uint8_t> data;
  EXPECT_FALSE(RegionFromBitmap(nullptr, RGB(16, 16, 16), data));
}

TEST(RegionFromBitmapTest, MoreRunsThanOneBatchGiveTheSameRegion)
{
  // a striped image of 120 x 40 pixels has 60 runs a row: 2400 runs, more than one batch
  Bitmap bmp(120, 40, kKey);
  std::vector<RECT> runs;
  for (int y = 0; y < 40; ++y)
    for (int x = 1; x < 120; x += 2) {
      bmp.Set(x, y, kBody);
      runs.push_back({x, y, x + 1, y + 1});
    }
  ASSERT_GT(runs.size(), static_cast<size_t>(kRegionBatchRects));
  EXPECT_EQ(Parse(RegionOf(bmp)), Region::FromRects(runs));
}

TEST(PlacementTest, StoredAsFortyFourLittleEndianBytes)
{
  WINDOWPLACEMENT wp;
  wp.showCmd = SW_SHOWNORMAL;
  wp.ptMinPosition = {-1, -1};
  wp.ptMaxPosition = {-1, -1};
  wp.rcNormalPosition = {137, 71, 617, 391};
  const std::vector<uint8_t> bytes = platform::ui::PlacementToBytes(wp);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes[0], 44);
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[12], 0xFF);  // -1
  EXPECT_EQ(bytes[28], 137);
  auto back = platform::ui::PlacementFromBytes(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rcNormalPosition, wp.rcNormalPosition);
  EXPECT_EQ(back->ptMinPosition, wp.ptMinPosition);
  // anything but 44 bytes with the length field 44 is not a placement
  EXPECT_FALSE(platform::ui::PlacementFromBytes(bytes.data(), 40));
  std::vector<uint8_t> wrongLength = bytes;
  wrongLength[0] = 40;
  EXPECT_FALSE(platform::ui::PlacementFromBytes(wrongLength.data(), wrongLength.size()));
}
