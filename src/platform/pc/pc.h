#pragma once

#include <cstdint>
#include <optional>

#include "platform/frontend/frontend.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/real_memory.h"
#include "platform/pc/registers.h"

namespace korvelin::platform {

enum class AdapterKind { Vga, Cga, Mono };

namespace video {
constexpr std::uint16_t MonoSegment = 0xB000;
constexpr std::uint16_t ColourSegment = 0xB800;
// Where the multitasker (when there is one) keeps the program's own screen buffer.
constexpr std::uint16_t ShadowSegment = 0x9000;
constexpr std::uint16_t ShadowOffset = 0x0000;
}  // namespace video

namespace port {
constexpr std::uint16_t CgaStatus = 0x3DA;  // bit 0 display disabled, bit 3 vertical retrace
constexpr std::uint16_t ColourModeControl = 0x3D8;
constexpr std::uint16_t MonoModeControl = 0x3B8;  // bit 5: blinking on
}  // namespace port

struct PcConfig {
  AdapterKind adapter = AdapterKind::Vga;
  bool multitasker =
      false;  // service FEh hands out a separate buffer that FFh copies to the display
};

// The emulated PC beneath the system: memory (screen pages, BIOS data area), the video BIOS,
// the three adapter ports, the keyboard ring, the timer and the speaker. It never touches the
// terminal itself: Present() hands the displayed page to the frontend.
class Pc {
 public:
  Pc(PcConfig config, Frontend& frontend, Clock& clock);

  const PcConfig& Config() const { return config_; }
  RealMemory& Memory() { return memory_; }
  const RealMemory& Memory() const { return memory_; }
  BiosDataArea& Bda() { return bda_; }
  Frontend& Screen() { return frontend_; }
  Clock& Time() { return clock_; }

  // Interrupt 10h. Services 01h, 03h, 0Bh, 0Fh, 12h (BL = 10h), FEh, FFh; any other service
  // leaves the registers alone.
  void VideoBios(RegisterRecord& regs);
  // Raises software interrupt n; only 10h is wired.
  void CallInterrupt(std::uint8_t n, RegisterRecord& regs);

  std::uint8_t In(std::uint16_t portNumber);
  void Out(std::uint16_t portNumber, std::uint8_t value);
  // How many times the CGA status port has been read (snow checking shows here).
  std::uint64_t StatusReads() const { return statusReads_; }
  std::uint8_t BorderColour() const { return borderColour_; }
  std::uint8_t ModeControl() const { return modeControl_; }

  // The segment of the adapter's own display page (B000 mono, B800 colour).
  std::uint16_t DisplaySegment() const;

  // Keyboard ring in the BIOS data area: 15 keys at most; a full ring refuses the key.
  bool PushKey(KeyCode key);
  std::optional<KeyCode> PopKey();
  std::optional<KeyCode> PeekKey() const;
  void ClearKeys();
  // Moves keys from the frontend into the ring: waits up to timeoutMs (nullopt: for ever)
  // when the ring is empty. Presents the screen first when it waits.
  void PollKeyboard(std::optional<std::uint32_t> timeoutMs);

  // Writes the tick count that 0040:006C holds now from the clock.
  void UpdateTimer();
  std::uint32_t Ticks() {
    UpdateTimer();
    return bda_.TimerTicks();
  }

  void Tone(std::optional<std::uint16_t> hz) { frontend_.Tone(hz); }

  // Shows the display page and the BIOS cursor on the frontend.
  void Present();
  // Presents when a frame is due (the attention flag, raised by the refresh ticker): for long
  // work, which presents no other way.
  void PresentIfDue();

 private:
  PcConfig config_;
  Frontend& frontend_;
  Clock& clock_;
  RealMemory memory_;
  BiosDataArea bda_;
  std::uint64_t statusReads_ = 0;
  std::uint8_t borderColour_ = 0;
  std::uint8_t modeControl_ = 0x29;
};

}  // namespace korvelin::platform
