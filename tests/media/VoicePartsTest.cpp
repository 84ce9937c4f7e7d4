// The voice engine's pure parts: telephone-event packets, receive statistics, WAVE files, the G.711
// elements.
#include "platform/voice/DtmfPacketizer.h"
#include "platform/voice/GstUtil.h"
#include "platform/voice/LevelMeter.h"
#include "platform/voice/RtpReceiveStats.h"
#include "platform/voice/VoiceGraph.h"
#include "platform/voice/WaveFormat.h"
#include "tests/media/MediaTestUtil.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace voice;

namespace {

// Reads the four-byte telephone-event payload: byte 0 is the event code, byte 1 packs the end flag
// in its top bit and the volume in its low six bits, and bytes 2–3 hold the duration in samples,
// most significant byte first.
struct SPacket {
  SDtmfPacket p;
  int nEvent() const { return p.abPayload[0]; }
  bool bEnd() const { return (p.abPayload[1] & 0x80) != 0; }
  // 0x3F keeps only the volume, so an end packet with volume 10 (0x8A) still reads 10.
  int nVolume() const { return p.abPayload[1] & 0x3F; }
  // For example, bytes 0x05 0x00 give 5 × 256 = 1280 samples.
  int nDuration() const { return (p.abPayload[2] << 8) | p.abPayload[3]; }
};

// Calls Process once per outgoing audio packet with evenly spaced timestamps. With nFirstTs 1000
// and 160 samples each, the timestamps are 1000, 1160, 1320 and so on, and each result is kept for
// field access.
std::vector<SPacket> Feed(CDtmfPacketizer& d, uint32_t nFirstTs, int nPackets, int nSamples = 160)
{
  std::vector<SPacket> out;
  // The uint32_t conversion lets a timestamp run past 2^32 and wrap, as RTP timestamps do.
  for (int i = 0; i < nPackets; ++i) out.push_back({d.Process(nFirstTs + uint32_t(i * nSamples), nSamples)});
  return out;
}

}  // namespace

TEST(DtmfPacketizer, OneEventReplacesAudioWithMarkerDurationsAndThreeEndPackets)
{
  CDtmfPacketizer d;
  // Queues event 5 for 160 ms at volume 10, so nothing leaves the packetizer until Process is
  // called.
  ASSERT_TRUE(d.Queue(5, 160, 10));
  auto p = Feed(d, 1000, 14);
  // 160 ms at 8 kHz is 1280 samples: 8 packets of 20 ms, the last of them the first end packet.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(p[i].p.bReplace);
    EXPECT_EQ(p[i].p.nTimestamp, 1000u);  // every packet of the event carries its start
    EXPECT_EQ(p[i].p.bMarker, i == 0);
    EXPECT_EQ(p[i].nEvent(), 5);
    EXPECT_EQ(p[i].nVolume(), 10);
    // The duration grows by one packet's 160 samples until it reaches the event's 1280. Packet 7
    // reaches 1280, and packets 8 and 9 repeat it as the extra end packets.
    EXPECT_EQ(p[i].nDuration(), std::min(160 * (i + 1), 1280));
    EXPECT_EQ(p[i].bEnd(), i >= 7);
  }
  // After the ten event packets (eight of duration plus two repeated ends), audio is no longer
  // replaced, and the queue is empty.
  for (int i = 10; i < 14; ++i) EXPECT_FALSE(p[i].p.bReplace) << i;
  EXPECT_TRUE(d.IsIdle());
}

TEST(DtmfPacketizer, QueuedEventsFollowAfterAGapWithTheirOwnStart)
{
  CDtmfPacketizer d;
  // 40 ms is 320 samples, or two packets. Together with the two repeated end packets, the first
  // event replaces four packets.
  ASSERT_TRUE(d.Queue(1, 40, 10));
  ASSERT_TRUE(d.Queue(16, 40, 10));  // hook flash
  auto p = Feed(d, 0, 12);
  // First event: 2 packets + 2 more end packets, then 2 audio packets, then the flash.
  std::vector<bool> replaced;
  for (auto& x : p) replaced.push_back(x.p.bReplace);
  EXPECT_EQ(replaced, (std::vector<bool>{true, true, true, true, false, false, true, true, true, true, false, false}));
  EXPECT_EQ(p[6].nEvent(), 16);
  EXPECT_TRUE(p[6].p.bMarker);
  // The flash starts in the seventh Process call, whose timestamp is 6 × 160 = 960 from a first
  // timestamp of 0. It does not inherit the first event's start.
  EXPECT_EQ(p[6].p.nTimestamp, 6u * 160);
}

TEST(DtmfPacketizer, RefusesEventsOutsideZeroToSixteenAndBadLengths)
{
  CDtmfPacketizer d;
  // Event codes outside 0..16 are refused, including -1 and 255 passed through int.
  for (int nEvent : {-1, 17, 255}) EXPECT_FALSE(d.Queue(nEvent, 160, 10)) << nEvent;
  EXPECT_FALSE(d.Queue(1, 0, 10));
  EXPECT_FALSE(d.Queue(1, 160, -1));
  EXPECT_TRUE(d.IsIdle());
  // A very long event is cut at the 16-bit duration field.
  ASSERT_TRUE(d.Queue(2, 60000, 10));
  SDtmfPacket last;
  // The 500-call bound leaves room for about 410 packets of 160 samples up to 65535, plus the end
  // packets, while keeping a packetizer that never goes idle from looping forever.
  for (int i = 0; i < 500 && !d.IsIdle(); ++i) last = d.Process(0, 160);
  EXPECT_EQ((last.abPayload[2] << 8) | last.abPayload[3], 0xFFFF);
}

namespace {

// Builds an RTP packet with a 12-byte header and a zeroed payload. Byte 0 is 0x80, meaning version
// 2 with no padding, extension or contributing sources. The marker is clear, and the sequence
// number, timestamp and SSRC are written most significant byte first.
std::vector<uint8_t> Rtp(uint16_t nSeq, uint32_t nTs, uint32_t nSsrc = 0x1234, int nPayloadBytes = 160, int nPt = 0)
{
  std::vector<uint8_t> v(12 + size_t(nPayloadBytes), 0);
  v[0] = 0x80;
  v[1] = uint8_t(nPt);
  v[2] = uint8_t(nSeq >> 8);
  v[3] = uint8_t(nSeq);
  for (int i = 0; i < 4; ++i) {
    // The shift 24 − 8i takes the top byte first: i = 0 stores bits 24–31, and i = 3 stores bits
    // 0–7.
    v[4 + i] = uint8_t(nTs >> (24 - 8 * i));
    v[8 + i] = uint8_t(nSsrc >> (24 - 8 * i));
  }
  return v;
}

// One millisecond of arrival time. The arrival times passed to OnPacket count 1000000 units per
// millisecond.
constexpr uint64_t kMs = 1000000;

}  // namespace

TEST(RtpReceiveStats, CountsPacketsLossAndSequenceAcrossTheWrap)
{
  CRtpReceiveStats s;
  // 65530 .. 65535, 0 .. 9, with 3 and 4 lost, each packet on time.
  for (uint32_t i = 0; i < 16; ++i) {
    uint16_t nSeq = uint16_t(65530 + i);
    if (nSeq == 3 || nSeq == 4) continue;
    // 172 bytes is the 12-byte header plus 160 payload bytes. Arrivals are spaced 20 ms apart,
    // matching the 160-sample timestamp steps, so the transit time never varies.
    ASSERT_TRUE(s.OnPacket(Rtp(nSeq, i * 160).data(), 172, (i + 1) * 20 * kMs));
  }
  SRtpReceiveSnapshot snap = s.Snapshot();
  EXPECT_EQ(snap.nPackets, 14u);
  // Only payload bytes are counted: 14 packets × 160.
  EXPECT_EQ(snap.nBytes, 14u * 160);
  EXPECT_EQ(snap.nCumLost, 2u);
  // The sequence wraps once, from 65535 to 0, so the highest extended number is 65536 + 9.
  EXPECT_EQ(snap.nExtMax, 65536u + 9);
  // 16 packets were expected and 2 were lost. The loss is expressed in 256ths: 2 × 256 / 16 = 32.
  EXPECT_EQ(snap.nFractionLost, 2u * 256 / 16);
  EXPECT_EQ(snap.nJitter, 0u);  // perfectly paced
  EXPECT_EQ(snap.nLastPayload, 0);
  // The next snapshot covers only what came since.
  s.OnPacket(Rtp(10, 16 * 160).data(), 172, 17 * 20 * kMs);
  EXPECT_EQ(s.Snapshot().nFractionLost, 0u);
}

TEST(RtpReceiveStats, IgnoresWhatIsNotRtpAndCountsDuplicatesOnce)
{
  CRtpReceiveStats s;
  std::vector<uint8_t> rtcp = Rtp(1, 0);
  // Byte 1 = 200 is where an RTCP sender report carries its packet type. The stats must refuse
  // this packet rather than count it as RTP.
  rtcp[1] = 200;  // a sender report on the RTP port
  EXPECT_FALSE(s.OnPacket(rtcp.data(), rtcp.size(), 0));
  std::vector<uint8_t> v1 = Rtp(1, 0);
  v1[0] = 0x40;  // version 1
  EXPECT_FALSE(s.OnPacket(v1.data(), v1.size(), 0));
  // Eight bytes are shorter than the 12-byte RTP header.
  EXPECT_FALSE(s.OnPacket(v1.data(), 8, 0));
  EXPECT_EQ(s.Snapshot().nPackets, 0u);
  s.OnPacket(Rtp(7, 0).data(), 172, 0);
  // This is a duplicate of sequence 7. It is still counted as taken in but does not raise the
  // highest sequence number.
  s.OnPacket(Rtp(7, 0).data(), 172, 20 * kMs);
  s.OnPacket(Rtp(8, 160).data(), 172, 40 * kMs);
  auto snap = s.Snapshot();
  EXPECT_EQ(snap.nPackets, 3u);  // every packet taken in counts
  EXPECT_EQ(snap.nExtMax, 8u);
}

TEST(RtpReceiveStats, JitterGrowsWithIrregularArrival)
{
  CRtpReceiveStats s;
  uint64_t t = 0;
  // Timestamps advance 20 ms per packet, but arrival gaps alternate 30 ms and 10 ms. Each transit
  // difference is therefore 10 ms, which is 80 samples at 8 kHz, and over 50 packets the smoothed
  // estimate climbs past 60.
  for (uint32_t i = 0; i < 50; ++i) s.OnPacket(Rtp(uint16_t(i), i * 160).data(), 172, t += (i % 2 ? 10 : 30) * kMs);
  // Each arrival is 10 ms (80 samples) off; the estimate approaches 80.
  EXPECT_GT(s.Snapshot().nJitter, 60u);
}

TEST(RtpReceiveStats, ANewSourceRestartsTheSequenceButKeepsTheCounts)
{
  CRtpReceiveStats s;
  s.OnPacket(Rtp(100, 0, 1).data(), 172, 0);
  s.OnPacket(Rtp(101, 160, 1).data(), 172, 20 * kMs);
  // The SSRC changes from 1 to 2. Sequence 5000 then starts a fresh range with no wrap, and the
  // jump from 101 is not counted as loss.
  s.OnPacket(Rtp(5000, 0, 2).data(), 172, 40 * kMs);
  auto snap = s.Snapshot();
  EXPECT_EQ(snap.nPackets, 3u);
  EXPECT_EQ(snap.nExtMax, 5000u);
  EXPECT_EQ(snap.nCumLost, 0u);
}

TEST(LevelMeter, GivesEachIntervalsPeakAndLoudness)
{
  struct SCase {
    const char* pszName;
    std::vector<int16_t> samples;  // repeated over one interval
    int nPeak;
    double fRmsDb;
  };
  // The expected peaks equal the magnitude × 32767/32768, rounded down: 16384 gives 16383 and
  // 32768 gives 32767. The RMS of one 8192 sample among four is 4096, and 20·log10(4096/32768) =
  // −18.06 dB. Silence bottoms out at −100 dB.
  const SCase cases[] = {
      {"silence", {0}, 0, -100.0},
      {"full scale, both signs", {32767, -32768}, 32767, 0.0},
      {"half scale", {16384, -16384}, 16383, -6.02},
      {"one loud sample in quiet ones", {0, 0, 0, 8192}, 8191, -18.06},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    voice::CLevelMeter meter(800);
    // The pattern is repeated until the block holds at least 160 samples, then trimmed to exactly
    // 160.
    std::vector<int16_t> block;
    while (block.size() < 160) block.insert(block.end(), c.samples.begin(), c.samples.end());
    block.resize(160);
    // The 800-sample interval is five blocks of 160. Only the fifth Add completes it and reports
    // true.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(meter.Add(block.data(), block.size()));
    EXPECT_TRUE(meter.Add(block.data(), block.size()));
    EXPECT_EQ(meter.Peak(), c.nPeak);
    EXPECT_NEAR(meter.RmsDb(), c.fRmsDb, 0.01);
  }
}

TEST(LevelMeter, AnIntervalEndsInsideABlockAndTheNextStartsAfresh)
{
  // A loud first interval, then quiet ones: a later interval's figures owe nothing to an earlier one.
  voice::CLevelMeter meter(100);
  // With an interval of 100, the 150 loud samples complete one interval and leave 50 loud samples
  // that start the next.
  std::vector<int16_t> loud(150, 20000), quiet(60, 100);
  EXPECT_TRUE(meter.Add(loud.data(), loud.size()));
  EXPECT_EQ(meter.Peak(), 19999);
  EXPECT_TRUE(meter.Add(quiet.data(), quiet.size()));  // the second interval: 50 loud, then 50 quiet
  EXPECT_EQ(meter.Peak(), 19999);
  // 10 quiet samples were left over, and 60 more make 70, still short of 100.
  EXPECT_FALSE(meter.Add(quiet.data(), quiet.size()));
  // This Add makes 130 samples. The interval completed here held only quiet samples, so its peak
  // is 99 and its level is 20·log10(100/32768).
  EXPECT_TRUE(meter.Add(quiet.data(), quiet.size()));
  EXPECT_EQ(meter.Peak(), 99);
  EXPECT_NEAR(meter.RmsDb(), 20.0 * std::log10(100.0 / 32768.0), 0.01);
  meter.Reset();
  std::vector<int16_t> some(99, 5);
  // Reset dropped the 30 leftover samples. Without it, these 99 would have made 129 and completed
  // an interval.
  EXPECT_FALSE(meter.Add(some.data(), some.size()));
}

TEST(WaveFormat, ReadsTheFormatsThePlayerTakes)
{
  struct SCase {
    int nRate, nBits;
  } cases[] = {{8000, 16}, {11025, 8}, {22050, 16}, {48000, 16}};
  for (auto c : cases) {
    SCOPED_TRACE(c.nRate);
    // A quarter-second tone has nRate/4 frames of one channel each. At 11025 Hz and 8 bits, that
    // is 2756 frames in 2756 bytes.
    auto bytes = mediatest::ToneWave(1000, 0.25, c.nRate, c.nBits);
    SWaveData w;
    ASSERT_EQ(ParseWave(bytes.data(), bytes.size(), w), EWaveResult::Ok);
    EXPECT_EQ(w.nSampleRate, c.nRate);
    EXPECT_EQ(w.nBitsPerSample, c.nBits);
    EXPECT_EQ(w.data.size(), size_t(c.nRate / 4 * c.nBits / 8));
    auto mono = ToMono16(w);
    ASSERT_EQ(mono.size(), size_t(c.nRate / 4));
    int nMax = 0;
    for (int16_t x : mono) nMax = std::max(nMax, std::abs(int(x)));
    // 8-bit samples are widened to 16 bits. The 400 tolerance covers their coarser steps of 256 at
    // 16-bit scale.
    EXPECT_NEAR(nMax, 16384, 400);  // half scale in both sample widths
  }
}

TEST(WaveFormat, SortsBadFilesFromUnsupportedFormats)
{
  auto good = mediatest::ToneWave(1000, 0.1);
  SWaveData w;
  // Ten bytes cannot hold the RIFF and format headers.
  EXPECT_EQ(ParseWave(good.data(), 10, w), EWaveResult::BadFile);
  auto noRiff = good;
  noRiff[0] = 'X';
  EXPECT_EQ(ParseWave(noRiff.data(), noRiff.size(), w), EWaveResult::BadFile);
  auto float32 = good;
  // In the canonical 44-byte header, byte 20 is the format tag and byte 34 is the bits per sample.
  // Known layouts with values the player cannot use are Unsupported rather than BadFile.
  float32[20] = 3;  // IEEE float
  EXPECT_EQ(ParseWave(float32.data(), float32.size(), w), EWaveResult::Unsupported);
  auto bits24 = good;
  bits24[34] = 24;
  EXPECT_EQ(ParseWave(bits24.data(), bits24.size(), w), EWaveResult::Unsupported);
  // 36 bytes keep the RIFF header and the format chunk but drop the data chunk.
  auto noData = std::vector<uint8_t>(good.begin(), good.begin() + 36);
  EXPECT_EQ(ParseWave(noData.data(), noData.size(), w), EWaveResult::BadFile);
  // A data chunk longer than the file plays what is there.
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + 44 + 101);
  ASSERT_EQ(ParseWave(cut.data(), cut.size(), w), EWaveResult::Ok);
  // The 101 remaining data bytes are rounded down to whole 2-byte frames, giving 100.
  EXPECT_EQ(w.data.size(), 100u);
}

TEST(WaveFormat, TheLayoutOfAFileOnDiskAgreesWithTheParser)
{
  // The microphone reads a file piece by piece from where the layout says its samples are.
  auto good = mediatest::ToneWave(1000, 0.1, 22050, 8);
  auto withList = good;  // a LIST chunk of 5 bytes (padded to 6) before the data
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0};
  // Inserted at 36, between the format chunk and the data chunk. The 8-byte chunk header, 5 data
  // bytes and 1 pad byte move the data chunk 14 bytes further in.
  withList.insert(withList.begin() + 36, list.begin(), list.end());
  auto float32 = mediatest::ToneWave(1000, 0.1);
  float32[20] = 3;
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + 44 + 101);
  auto noData = std::vector<uint8_t>(good.begin(), good.begin() + 36);
  struct SCase {
    const char* pszName;
    std::vector<uint8_t> bytes;
  } cases[] = {{"8 kHz", mediatest::ToneWave(1000, 0.1)},
               {"22 kHz 8-bit", good},
               {"list chunk", withList},
               {"float", float32},
               {"cut", cut},
               {"no data", noData},
               {"empty", {}}};
  std::string strDir = mediatest::TempDir("layout");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Every case overwrites the same file, so each layout is read from that case's bytes only.
    std::string strPath = strDir + "/f.wav";
    ASSERT_TRUE(mediatest::WriteFile(strPath, c.bytes));
    SWaveData w;
    EWaveResult parsed = ParseWave(c.bytes.data(), c.bytes.size(), w);
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    SWaveLayout l;
    // The file reader must reach the same verdict as the in-memory parser, bad or unsupported
    // included. Only on Ok are the fields compared.
    EXPECT_EQ(ReadWaveLayout(pFile, l), parsed);
    std::fclose(pFile);
    if (parsed != EWaveResult::Ok) continue;
    EXPECT_EQ(l.nSampleRate, w.nSampleRate);
    EXPECT_EQ(l.nChannels, w.nChannels);
    EXPECT_EQ(l.nBitsPerSample, w.nBitsPerSample);
    ASSERT_EQ(l.nDataBytes, w.data.size());
    // The layout's data offset must point at exactly the bytes the parser returned, for example
    // past the LIST chunk in that case.
    EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), c.bytes.begin() + std::ptrdiff_t(l.nDataOffset)));
  }
}

TEST(WaveFormat, TheWriterKeepsAValidFileAfterEveryWrite)
{
  std::string strPath = mediatest::TempDir("wave") + "/w.wav";
  CWaveWriter writer;
  ASSERT_TRUE(writer.Open(strPath, 8000));
  std::vector<int16_t> samples(800, 1234);
  writer.Write(samples.data(), samples.size());
  SWaveData w;
  // The header already counts the first 800 samples (1600 bytes) before Close, so the writer keeps
  // the sizes up to date as it writes.
  ASSERT_EQ(ReadWaveFile(strPath, w), EWaveResult::Ok);  // still open
  EXPECT_EQ(w.data.size(), 1600u);
  writer.Write(samples.data(), samples.size());
  writer.Close();
  ASSERT_EQ(ReadWaveFile(strPath, w), EWaveResult::Ok);
  EXPECT_EQ(ToMono16(w), std::vector<int16_t>(1600, 1234));
}

namespace {

// Holds the decoded samples, with the timing taken from the first output buffer only.
struct SDecoded {
  std::vector<int16_t> samples;
  GstClockTime nPts = GST_CLOCK_TIME_NONE;
  GstClockTime nDuration = GST_CLOCK_TIME_NONE;
};

// One RTP packet carrying every byte value, through a chain of elements.
SDecoded DecodeAllBytes(const std::string& strChain, const char* pszEncoding, int nPayload)
{
  SDecoded out;
  // The appsrc is given RTP caps for 8 kHz audio of the named encoding. The sink runs with
  // sync=false, so pulls do not wait on the clock.
  std::string strLine = std::string("appsrc name=in format=time caps=\"application/x-rtp, media=(string)audio, ") +
                        "clock-rate=(int)8000, encoding-name=(string)" + pszEncoding + ", payload=(int)" +
                        std::to_string(nPayload) + "\" ! " + strChain + " ! appsink name=out sync=false";
  GstElement* pPipeline = gst_parse_launch(strLine.c_str(), nullptr);
  // A chain that cannot be built gives an empty result, which the caller's size check then
  // reports.
  if (pPipeline == nullptr) return out;
  GstElement* pIn = gst_bin_get_by_name(GST_BIN(pPipeline), "in");
  GstElement* pOut = gst_bin_get_by_name(GST_BIN(pPipeline), "out");
  gst_element_set_state(pPipeline, GST_STATE_PLAYING);
  // One 256-byte payload with no padding and no contributing sources. Filling it with 0..255 makes
  // every G.711 code appear exactly once.
  GstBuffer* pPacket = gst_rtp_buffer_new_allocate(256, 0, 0);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  gst_rtp_buffer_map(pPacket, GST_MAP_WRITE, &rtp);
  gst_rtp_buffer_set_payload_type(&rtp, guint8(nPayload));
  gst_rtp_buffer_set_seq(&rtp, 7);
  gst_rtp_buffer_set_timestamp(&rtp, 1600);
  auto* pPayload = static_cast<uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
  for (int i = 0; i < 256; ++i) pPayload[i] = uint8_t(i);
  gst_rtp_buffer_unmap(&rtp);
  GST_BUFFER_PTS(pPacket) = 40 * GST_MSECOND;
  gst_app_src_push_buffer(GST_APP_SRC(pIn), pPacket);
  // End of stream follows the single packet. The pull loop ends when try_pull_sample returns null
  // at end of stream, or after 2 s.
  gst_app_src_end_of_stream(GST_APP_SRC(pIn));
  while (GstSample* pSample = gst_app_sink_try_pull_sample(GST_APP_SINK(pOut), 2 * GST_SECOND)) {
    GstBuffer* pBuffer = gst_sample_get_buffer(pSample);
    if (out.samples.empty()) {
      out.nPts = GST_BUFFER_PTS(pBuffer);
      out.nDuration = GST_BUFFER_DURATION(pBuffer);
    }
    GstMapInfo map;
    gst_buffer_map(pBuffer, &map, GST_MAP_READ);
    const auto* p = reinterpret_cast<const int16_t*>(map.data);
    // map.size / 2 converts bytes to 16-bit samples. 256 samples at 8 kHz span 32 ms, the duration
    // the test expects.
    out.samples.insert(out.samples.end(), p, p + map.size / 2);
    gst_buffer_unmap(pBuffer, &map);
    gst_sample_unref(pSample);
  }
  gst_element_set_state(pPipeline, GST_STATE_NULL);
  gst_object_unref(pIn);
  gst_object_unref(pOut);
  gst_object_unref(pPipeline);
  return out;
}

}  // namespace

TEST(G711Depay, DecodesEverySampleAndKeepsTheTimestampAsTheStockElementsDo)
{
  ASSERT_TRUE(voice::InitMediaFramework());
  struct SRow {
    const char* pszEncoding;
    int nPayload;
    const char* pszStock;
  };
  for (const SRow& row : {SRow{"PCMU", 0, "rtppcmudepay ! mulawdec"}, SRow{"PCMA", 8, "rtppcmadepay ! alawdec"}}) {
    // Payload types 0 and 8 are the static ones for μ-law and A-law. Each row is decoded by both
    // chains from an identical packet.
    SDecoded ours = DecodeAllBytes("velorin_g711depay", row.pszEncoding, row.nPayload);
    SDecoded stock = DecodeAllBytes(row.pszStock, row.pszEncoding, row.nPayload);
    ASSERT_EQ(stock.samples.size(), 256u) << row.pszEncoding;
    EXPECT_EQ(ours.samples, stock.samples) << row.pszEncoding;
    EXPECT_EQ(ours.nPts, stock.nPts) << row.pszEncoding;
    EXPECT_EQ(ours.nDuration, 32 * GST_MSECOND) << row.pszEncoding;
  }
}

namespace {

// The defaulted operator== compares every field in declaration order.
struct SPayloaded {
  uint16_t nSeq;
  uint32_t nTimestamp;
  bool bMarker;
  std::vector<uint8_t> payload;
  GstClockTime nPts;
  bool operator==(const SPayloaded&) const = default;
};

// Every 16-bit sample value in 20 ms blocks, encoded and payloaded; the blocks stop for 60 ms half-way
// (a closed send gate), then for one block.
std::vector<SPayloaded> PayloadAllSamples(const char* pszEncoder, int nPtimeMs)
{
  std::vector<SPayloaded> out;
  // The packet time is given in nanoseconds. Setting min and max to the same value fixes every
  // packet's size.
  const std::string strPtime = std::to_string(int64_t(nPtimeMs) * 1000000);
  // The fixed sequence offset, timestamp offset and SSRC make both encoders' packets directly
  // comparable.
  std::string strLine = std::string("appsrc name=in format=time caps=\"") + voice::kGraphCaps + "\" ! " + pszEncoder +
                        " ! rtppcmupay pt=0 seqnum-offset=100 timestamp-offset=1000 ssrc=4660 " +
                        "min-ptime=" + strPtime + " max-ptime=" + strPtime + " ! appsink name=out sync=false";
  GstElement* pPipeline = gst_parse_launch(strLine.c_str(), nullptr);
  if (pPipeline == nullptr) return out;
  GstElement* pIn = gst_bin_get_by_name(GST_BIN(pPipeline), "in");
  GstElement* pOut = gst_bin_get_by_name(GST_BIN(pPipeline), "out");
  gst_element_set_state(pPipeline, GST_STATE_PLAYING);
  constexpr int kBlock = 160;
  // 65536 / 160 rounds up to 410 blocks. The last block runs past 65535, so the & 0xFFFF wraps it
  // back to the lowest values.
  for (int nBlock = 0, nSample = 0; nSample < 65536; ++nBlock, nSample += kBlock) {
    GstBuffer* pBuffer = gst_buffer_new_allocate(nullptr, kBlock * 2, nullptr);
    GstMapInfo map;
    gst_buffer_map(pBuffer, &map, GST_MAP_WRITE);
    // Shifting by −32768 maps the counter range 0..65535 onto the full signed range,
    // −32768..32767.
    for (int i = 0; i < kBlock; ++i)
      reinterpret_cast<int16_t*>(map.data)[i] = int16_t(((nSample + i) & 0xFFFF) - 32768);
    gst_buffer_unmap(pBuffer, &map);
    // Blocks 0–199 sit in consecutive 20 ms slots. Blocks 200–299 are shifted by three slots (60
    // ms), and later ones by four. For example, block 200 lands in slot 203, at 4060 ms.
    const int nSlot = nBlock < 200 ? nBlock : nBlock < 300 ? nBlock + 3 : nBlock + 4;
    GST_BUFFER_PTS(pBuffer) = GstClockTime(nSlot) * 20 * GST_MSECOND;
    GST_BUFFER_DURATION(pBuffer) = 20 * GST_MSECOND;
    // The offsets count samples, so they jump across the gap along with the timestamps: block 200
    // starts at 203 × 160 = 32480.
    GST_BUFFER_OFFSET(pBuffer) = guint64(nSlot) * kBlock;  // as the microphone counts its samples
    GST_BUFFER_OFFSET_END(pBuffer) = guint64(nSlot + 1) * kBlock;
    if (nBlock == 0) GST_BUFFER_FLAG_SET(pBuffer, GST_BUFFER_FLAG_DISCONT);
    gst_app_src_push_buffer(GST_APP_SRC(pIn), pBuffer);
  }
  gst_app_src_end_of_stream(GST_APP_SRC(pIn));
  while (GstSample* pSample = gst_app_sink_try_pull_sample(GST_APP_SINK(pOut), 2 * GST_SECOND)) {
    GstBuffer* pBuffer = gst_sample_get_buffer(pSample);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    // A buffer that does not map as RTP is skipped rather than read.
    if (gst_rtp_buffer_map(pBuffer, GST_MAP_READ, &rtp)) {
      const auto* p = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
      out.push_back({gst_rtp_buffer_get_seq(&rtp), gst_rtp_buffer_get_timestamp(&rtp),
                     bool(gst_rtp_buffer_get_marker(&rtp)),
                     std::vector<uint8_t>(p, p + gst_rtp_buffer_get_payload_len(&rtp)), GST_BUFFER_PTS(pBuffer)});
      gst_rtp_buffer_unmap(&rtp);
    }
    gst_sample_unref(pSample);
  }
  gst_element_set_state(pPipeline, GST_STATE_NULL);
  gst_object_unref(pIn);
  gst_object_unref(pOut);
  gst_object_unref(pPipeline);
  return out;
}

}  // namespace

TEST(MulawEncoder, GivesTheStockEncodersPacketsForEverySampleAcrossAGap)
{
  ASSERT_TRUE(voice::InitMediaFramework());
  for (int nPtimeMs : {20, 30, 60}) {
    std::vector<SPayloaded> ours = PayloadAllSamples("velorin_mulawenc", nPtimeMs);
    std::vector<SPayloaded> stock = PayloadAllSamples("mulawenc", nPtimeMs);
    // 65536 samples take 8192 ms. At 20 ms per packet that is 409 packets, so the stock encoder
    // must give more than 407.
    ASSERT_GT(stock.size(), 65536u * 1000 / 8000 / unsigned(nPtimeMs) - 2) << nPtimeMs;
    ASSERT_EQ(ours.size(), stock.size()) << nPtimeMs;
    for (size_t i = 0; i < stock.size(); ++i) {
      EXPECT_EQ(ours[i].nSeq, stock[i].nSeq) << nPtimeMs << " ms, packet " << i;
      EXPECT_EQ(ours[i].nTimestamp, stock[i].nTimestamp) << nPtimeMs << " ms, packet " << i;
      EXPECT_EQ(ours[i].bMarker, stock[i].bMarker) << nPtimeMs << " ms, packet " << i;
      EXPECT_EQ(ours[i].nPts, stock[i].nPts) << nPtimeMs << " ms, packet " << i;
      // Bytes are compared only up to the shorter payload, so a length difference is reported on
      // its own line. The ASSERT stops at the first differing byte.
      for (size_t j = 0; j < stock[i].payload.size() && j < ours[i].payload.size(); ++j)
        ASSERT_EQ(int(ours[i].payload[j]), int(stock[i].payload[j]))
            << nPtimeMs << " ms, packet " << i << " byte " << j;
      EXPECT_EQ(ours[i].payload.size(), stock[i].payload.size()) << nPtimeMs << " ms, packet " << i;
      // One failing packet ends the whole test rather than repeating a failure for every later
      // packet.
      if (::testing::Test::HasFailure()) return;
    }
  }
}
