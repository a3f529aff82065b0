#include "platform/pc/pc.h"

#include <algorithm>

#include "platform/frontend/attention.h"

namespace korvelin::platform {
namespace {

constexpr std::uint16_t CursorColourDefault = 0x0607;
constexpr std::uint16_t CursorMonoDefault = 0x0B0C;
constexpr std::uint32_t MsPerDay = 86'400'000;

void FillBlank(std::span<std::uint8_t> page) {
  for (std::size_t i = 0; i + 1 < page.size(); i += 2) {
    page[i] = ' ';
    page[i + 1] = 0x07;
  }
}

}  // namespace

Pc::Pc(PcConfig config, Frontend& frontend, Clock& clock)
    : config_(config), frontend_(frontend), clock_(clock), bda_(memory_) {
  bool mono = config_.adapter == AdapterKind::Mono;
  bda_.SetVideoMode(mono ? 7 : 3);
  bda_.SetCursorShape(mono ? CursorMonoDefault : CursorColourDefault);
  bda_.SetCursor(0, 0);
  // EGA and VGA BIOSes keep the row count; older adapters leave the byte 0.
  bda_.SetRowsMinusOne(config_.adapter == AdapterKind::Vga ? 24 : 0);
  memory_.SetWord(BiosDataArea::At(bda::KeyboardHead), bda::KeyboardBuffer);
  memory_.SetWord(BiosDataArea::At(bda::KeyboardTail), bda::KeyboardBuffer);
  FillBlank(memory_.Span(FarPtr{DisplaySegment(), 0}, ScreenBytes));
  if (config_.multitasker) {
    FillBlank(memory_.Span(FarPtr{video::ShadowSegment, video::ShadowOffset}, ScreenBytes));
  }
  UpdateTimer();
}

std::uint16_t Pc::DisplaySegment() const {
  return config_.adapter == AdapterKind::Mono ? video::MonoSegment : video::ColourSegment;
}

void Pc::CallInterrupt(std::uint8_t n, RegisterRecord& regs) {
  if (n == 0x10) VideoBios(regs);
}

void Pc::VideoBios(RegisterRecord& regs) {
  switch (regs.ah()) {
    case 0x01:  // set cursor shape: CH start line, CL end line
      bda_.SetCursorShape(regs.cx);
      break;
    case 0x03:  // read cursor position and shape of page BH (one page here)
      regs.cx = bda_.CursorShape();
      regs.SetDh(bda_.CursorRow());
      regs.SetDl(bda_.CursorColumn());
      break;
    case 0x0B:  // set border colour: BH 0, BL colour
      if (regs.bh() == 0) borderColour_ = regs.bl() & 0x0F;
      break;
    case 0x0F:  // current video mode: AL mode, AH columns, BH page
      regs.SetAl(bda_.VideoMode());
      regs.SetAh(ScreenColumns);
      regs.SetBh(0);
      break;
    case 0x12:  // EGA/VGA information (BL = 10h): only such a BIOS answers
      if (regs.bl() == 0x10 && config_.adapter == AdapterKind::Vga) {
        regs.SetBh(0);     // colour mode
        regs.SetBl(3);     // 256 KiB
        regs.cx = 0x0009;  // feature bits 0, switch setting 9
      }
      break;
    case 0xFE:  // multitasker: the program's own screen buffer in ES:DI
      if (config_.multitasker) {
        regs.es = video::ShadowSegment;
        regs.di = video::ShadowOffset;
      }
      break;
    case 0xFF:  // multitasker: copy CX cells from ES:DI of the buffer to the display
      if (config_.multitasker && regs.es == video::ShadowSegment) {
        std::uint32_t start = static_cast<std::uint32_t>(regs.di - video::ShadowOffset);
        std::uint32_t bytes = std::min<std::uint32_t>(
            static_cast<std::uint32_t>(regs.cx) * 2, start < ScreenBytes ? ScreenBytes - start : 0);
        auto from = memory_.Span(FarPtr{regs.es, regs.di}, bytes);
        auto to = memory_.Span(FarPtr{DisplaySegment(), static_cast<std::uint16_t>(start)}, bytes);
        std::copy(from.begin(), from.end(), to.begin());
      }
      break;
    default:
      break;
  }
}

std::uint8_t Pc::In(std::uint16_t portNumber) {
  if (portNumber != port::CgaStatus) return 0xFF;
  // A display that cycles through active lines, horizontal retraces and a vertical retrace,
  // so every retrace wait ends after a few reads.
  std::uint64_t phase = statusReads_++ % 8;
  if (phase == 7) return 0x09;
  return (phase % 2 == 1) ? 0x01 : 0x00;
}

void Pc::Out(std::uint16_t portNumber, std::uint8_t value) {
  if (portNumber == port::ColourModeControl && config_.adapter != AdapterKind::Mono) {
    modeControl_ = value;
  } else if (portNumber == port::MonoModeControl && config_.adapter == AdapterKind::Mono) {
    modeControl_ = value;
  }
}

namespace {
std::uint16_t NextSlot(std::uint16_t offset) {
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= bda::KeyboardBufferEnd ? bda::KeyboardBuffer : offset;
}
}  // namespace

bool Pc::PushKey(KeyCode key) {
  auto head = memory_.Word(BiosDataArea::At(bda::KeyboardHead));
  auto tail = memory_.Word(BiosDataArea::At(bda::KeyboardTail));
  if (NextSlot(tail) == head) return false;
  memory_.SetWord(BiosDataArea::At(tail),
                  static_cast<std::uint16_t>(key.character | (key.scan << 8)));
  memory_.SetWord(BiosDataArea::At(bda::KeyboardTail), NextSlot(tail));
  return true;
}

std::optional<KeyCode> Pc::PeekKey() const {
  auto head = memory_.Word(BiosDataArea::At(bda::KeyboardHead));
  auto tail = memory_.Word(BiosDataArea::At(bda::KeyboardTail));
  if (head == tail) return std::nullopt;
  auto word = memory_.Word(BiosDataArea::At(head));
  return KeyCode{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
}

std::optional<KeyCode> Pc::PopKey() {
  auto key = PeekKey();
  if (key) {
    auto head = memory_.Word(BiosDataArea::At(bda::KeyboardHead));
    memory_.SetWord(BiosDataArea::At(bda::KeyboardHead), NextSlot(head));
  }
  return key;
}

void Pc::ClearKeys() {
  memory_.SetWord(BiosDataArea::At(bda::KeyboardHead), bda::KeyboardBuffer);
  memory_.SetWord(BiosDataArea::At(bda::KeyboardTail), bda::KeyboardBuffer);
}

void Pc::PollKeyboard(std::optional<std::uint32_t> timeoutMs) {
  UpdateTimer();
  if (PeekKey()) return;
  // Keys are taken one at a time: a key still in the frontend is not yet "waiting".
  if (!timeoutMs || *timeoutMs > 0) {
    Present();
  } else {
    PresentIfDue();
  }
  if (auto key = frontend_.ReadKey(timeoutMs)) PushKey(*key);
  UpdateTimer();
}

void Pc::UpdateTimer() {
  std::uint64_t ms = clock_.MsSinceMidnight() % MsPerDay;
  bda_.SetTimerTicks(static_cast<std::uint32_t>(ms * bda::TicksPerDay / MsPerDay));
}

void Pc::Present() {
  auto page = memory_.Span(FarPtr{DisplaySegment(), 0}, ScreenBytes);
  TextScreen screen{std::span<const std::uint8_t, ScreenBytes>(page.data(), ScreenBytes),
                    (modeControl_ & 0x20) != 0, config_.adapter == AdapterKind::Mono};
  CursorState cursor{bda_.CursorRow(), bda_.CursorColumn(), bda_.CursorShape()};
  frontend_.Present(screen, cursor);
}

void Pc::PresentIfDue() {
  if (TakeAttention()) Present();
}

}  // namespace korvelin::platform
