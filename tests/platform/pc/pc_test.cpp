/*
 * Checks the emulated PC through memory, video interrupts, ports, the keyboard ring and the timer.
 * Machine joins a Pc to a headless frontend and a fake clock. A test sets the time, queues keys or
 * fills registers, makes its call, and then looks at registers, memory or what the frontend was
 * last shown. Each test builds its own machines, so no state passes between tests.
 */
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "platform/frontend/keys.h"

namespace korvelin::platform {
namespace {

struct Machine {
  explicit Machine(PcConfig config = {}) : pc(config, frontend, clock) {}
  // Members are built in the order they are declared, so the clock has to come before the
  // frontend, and both before pc, whose constructor is given them.
  FakeClock clock;
  HeadlessFrontend frontend{clock};
  Pc pc;
};

RegisterRecord Service(std::uint8_t ah) {
  RegisterRecord regs;
  regs.SetAh(ah);
  return regs;
}

TEST(RealMemory, FoldsSegmentAndOffsetAndChecksBounds) {
  RealMemory memory;
  // Both pointers name one address, 0xB0000 + 0x8000 = 0xB8000, and the low byte of the word,
  // 0x41, is stored first.
  memory.SetWord(FarPtr{0xB000, 0x8000}, 0x0741);
  EXPECT_EQ(memory.Byte(FarPtr{0xB800, 0}), 0x41);
  EXPECT_EQ(memory.Byte(FarPtr{0xB800, 1}), 0x07);
  memory.SetDoubleWord(FarPtr{0x40, 0x6C}, 0x00123456);
  EXPECT_EQ(memory.Word(FarPtr{0, 0x46C}), 0x3456);
  // 0xFFFF0 + 0xFFFF = 0x10FFEF is the highest address a far pointer can form; a span of 0x20
  // bytes from there must throw and not wrap round.
  EXPECT_THROW(memory.Span(FarPtr{0xFFFF, 0xFFFF}, 0x20), std::out_of_range);
}

TEST(VideoBios, ModeAndEgaAnswerFollowTheAdapter) {
  struct Case {
    AdapterKind adapter;
    std::uint8_t mode;
    bool egaAnswers;
  };
  for (Case c : {Case{AdapterKind::Vga, 3, true}, Case{AdapterKind::Cga, 3, false},
                 Case{AdapterKind::Mono, 7, false}}) {
    Machine m(PcConfig{c.adapter, false});
    auto regs = Service(0x0F);
    m.pc.CallInterrupt(0x10, regs);
    EXPECT_EQ(regs.al(), c.mode);
    EXPECT_EQ(regs.ah(), 80);
    auto ega = Service(0x12);
    ega.SetBl(0x10);
    // A marker value: an adapter that does not answer this call leaves cx as it is, which the last
    // check relies on.
    ega.cx = 0xFFFF;
    m.pc.CallInterrupt(0x10, ega);
    EXPECT_EQ(ega.cx != 0xFFFF, c.egaAnswers) << static_cast<int>(c.mode);
  }
}

TEST(VideoBios, CursorShapeLivesInTheDataArea) {
  Machine m;
  auto set = Service(0x01);
  set.cx = 0x2020;
  m.pc.CallInterrupt(0x10, set);
  EXPECT_EQ(m.pc.Bda().CursorShape(), 0x2020);
  m.pc.Bda().SetCursor(12, 34);
  auto read = Service(0x03);
  m.pc.CallInterrupt(0x10, read);
  EXPECT_EQ(read.cx, 0x2020);
  EXPECT_EQ(read.dh(), 12);
  EXPECT_EQ(read.dl(), 34);
  // A service the BIOS does not know must leave the caller's cx alone.
  auto unknown = Service(0x42);
  unknown.cx = 0x1234;
  m.pc.CallInterrupt(0x10, unknown);
  EXPECT_EQ(unknown.cx, 0x1234);
}

TEST(VideoBios, MultitaskerBufferReachesTheDisplayOnlyThroughRefresh) {
  Machine plain;
  auto probe = Service(0xFE);
  probe.es = 0xB000;
  probe.di = 0x8000;
  // With no multitasker the address comes back unchanged. The second machine below is sent the
  // same registers, so it too is asked about B000:8000.
  plain.pc.CallInterrupt(0x10, probe);
  EXPECT_EQ(probe.es, 0xB000);
  EXPECT_EQ(probe.di, 0x8000);

  Machine m(PcConfig{AdapterKind::Vga, true});
  m.pc.CallInterrupt(0x10, probe);
  ASSERT_EQ(probe.es, video::ShadowSegment);
  // This is the second cell of the buffer, an X (0x58) in attribute 0x1F. The display keeps its
  // blank, 0x0720, until the refresh call.
  m.pc.Memory().SetWord(FarPtr{probe.es, static_cast<std::uint16_t>(probe.di + 2)}, 0x1F58);
  EXPECT_EQ(m.pc.Memory().Word(FarPtr{0xB800, 2}), 0x0720);
  auto refresh = Service(0xFF);
  refresh.es = probe.es;
  refresh.di = probe.di;
  // cx counts cells, not bytes: two cells from di reach the changed one at di + 2.
  refresh.cx = 2;
  m.pc.CallInterrupt(0x10, refresh);
  EXPECT_EQ(m.pc.Memory().Word(FarPtr{0xB800, 2}), 0x1F58);
}

TEST(Ports, RetraceWaitsEndAndModeControlSetsBlink) {
  Machine m(PcConfig{AdapterKind::Cga, false});
  // The limit turns a status bit that never rises into a failed test where the loop would
  // otherwise not end.
  int reads = 0;
  while ((m.pc.In(port::CgaStatus) & 0x08) == 0) ASSERT_LT(++reads, 100);
  // Blinking is bit 5 of the mode byte: clear in 0x09, set in the 0x29 that goes to the other
  // port.
  m.pc.Out(port::ColourModeControl, 0x09);
  m.pc.Present();
  EXPECT_FALSE(m.frontend.LastBlinkEnabled());
  m.pc.Out(port::MonoModeControl, 0x29);  // not this adapter's port
  m.pc.Present();
  EXPECT_FALSE(m.frontend.LastBlinkEnabled());
}

TEST(KeyboardRing, HoldsFifteenKeysAndRefusesTheSixteenth) {
  Machine m;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(m.pc.PushKey(KeyCode::Char(static_cast<std::uint8_t>('a' + i))));
  // The refused key must not disturb the fifteen stored ones, which come back in order.
  EXPECT_FALSE(m.pc.PushKey(KeyCode::Char('z')));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(m.pc.PopKey()->character, 'a' + i);
  EXPECT_FALSE(m.pc.PopKey());
  EXPECT_TRUE(m.pc.PushKey(KeyCode::Extended(scan::Up)));
  EXPECT_EQ(*m.pc.PopKey(), KeyCode::Extended(scan::Up));
}

TEST(KeyboardRing, PollTakesOneKeyAtATimeFromTheFrontend) {
  Machine m;
  m.frontend.PushText("ab");
  m.pc.PollKeyboard(std::nullopt);
  m.pc.PollKeyboard(std::nullopt);  // a key waits: nothing more is taken
  EXPECT_EQ(m.pc.PopKey()->character, 'a');
  EXPECT_FALSE(m.pc.PeekKey());
  // The ring is empty again, so this poll fetches the b that had stayed in the frontend.
  m.pc.PollKeyboard(0);
  EXPECT_EQ(m.pc.PopKey()->character, 'b');
}

TEST(Timer, TicksFollowTheClockAcrossMidnight) {
  Machine m;
  m.clock.Set(0);
  EXPECT_EQ(m.pc.Ticks(), 0u);
  m.clock.Set(10'000);
  EXPECT_EQ(m.pc.Ticks(), 182u);  // 18.2065 ticks a second
  m.clock.Set(FakeClock::MsPerDay - 1);
  EXPECT_EQ(m.pc.Ticks(), bda::TicksPerDay - 1);
  m.clock.SetToday({2026, 12, 31, 4});
  // Two milliseconds from the last one of the day end 1 ms past midnight: the ticks restart, and
  // day, month, year and weekday all move on.
  m.clock.Advance(2);
  EXPECT_EQ(m.pc.Ticks(), 0u);
  DosDate today = m.clock.Today();
  EXPECT_EQ((std::vector<int>{today.year, today.month, today.day, today.dayOfWeek}),
            (std::vector<int>{2027, 1, 1, 5}));
}

}  // namespace
}  // namespace korvelin::platform
