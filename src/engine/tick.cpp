// The player's per-frame step: ease the speed, move along the chart, mark the notes let
// pass, judge the inputs, apply the bombs under held lanes and decide whether play goes on.

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/player.hpp"
#include "ext/sdl_event.hpp"
#include "ext/sdl_mixer.hpp"

namespace engine {

using format::ObjAxis;
using format::Pointer;

// Signed: with a positive gradefactor it is above zero while the object is still ahead of `at` and
// below zero once passed. The miss sweep in tick subtracts the other way round.
double Player::distance(std::size_t index, const Pointer& at) const {
  return (timeline->objs[index].loc.vtime - at.loc.vtime) * gradefactor;
}

// Nearest object of a lane by vtime, or nullopt for an empty lane. `objs` must hold ascending
// timeline indices, as the binary search splits them at `at.index` and only the two neighbours of
// the split are compared.
std::optional<std::uint32_t> Player::closest(const std::vector<std::uint32_t>& objs, const Pointer& at) const {
  const auto next = std::lower_bound(objs.begin(), objs.end(), at.index);
  if (next == objs.begin()) {
    if (next == objs.end()) return std::nullopt;
    return *next;
  }
  const std::uint32_t previous = *(next - 1);
  if (next != objs.end()) {
    const double dp = std::abs(at.loc.vtime - timeline->objs[previous].loc.vtime);
    const double dn = std::abs(timeline->objs[*next].loc.vtime - at.loc.vtime);
    // A tie goes to the object ahead: with dp and dn both 0.5, `next` wins. So does a NaN
    // distance, as the test is negated.
    if (!(dn > dp)) return *next;
  }
  return previous;
}

// Changes the tick's working cursors in `c`, not the player's own. The sounded note and the judged
// object are looked up in separate lists and may differ.
void Player::press(format::Lane lane, Cursors& c) {
  // The sound plays whether or not anything is judged.
  if (const std::optional<std::uint32_t> note = closest(lane_notes_[lane.value], c.cur)) {
    for (format::SoundRef sound : timeline->objs[*note].data.sounds()) play_sound(sound, false);
  }

  const std::optional<std::uint32_t> q = closest(lane_judgeables_[lane.value], c.cur);
  // Objects before `checked` were already settled by the miss sweep, and a set nograding flag
  // means a grade was already given, so neither can be judged twice.
  if (!q || *q < c.checked.index || nograding[*q]) return;
  const format::ObjData& data = timeline->objs[*q].data;
  if (data.is_lndone()) return;
  const double d = distance(*q, c.cur);
  if (!(std::abs(d) < BAD_CUTOFF)) return;
  // Remembers where the long note began; release searches for its end from here.
  if (data.is_lnstart()) c.thru[lane.value] = Pointer::from_index(timeline, *q);
  nograding[*q] = true;
  update_grade_from_distance(d);
}

// Harmless on a lane that holds no long note, which tick relies on when it releases without
// checking.
void Player::release(format::Lane lane, Cursors& c) {
  std::optional<Pointer>& held = c.thru[lane.value];
  if (!held) return;
  // The long note's end is the lane's next judgeable object that is an end.
  const std::vector<std::uint32_t>& objs = lane_judgeables_[lane.value];
  const auto end = std::find_if(std::lower_bound(objs.begin(), objs.end(), held->index), objs.end(),
                                [&](std::uint32_t i) { return timeline->objs[i].data.is_lndone(); });
  if (end != objs.end()) {
    // Too early or too late is one miss. The end stays unflagged then, but the sweep adds no
    // second miss because `held` is cleared below.
    if (std::abs(distance(*end, c.cur)) < BAD_CUTOFF) {
      nograding[*end] = true;  // complete: no grade of its own
    } else {
      update_grade_to_miss();
    }
  }
  held.reset();
}

// Returns false when play is over. New positions gather in `c` and are stored near the end, so an
// early return skips that store.
bool Player::tick() {
  const std::vector<format::Obj>& objs = timeline->objs;
  const bool playing = opts.mode == ui::Mode::PlayMode;

  if (targetspeed) {
    const double target = *targetspeed;
    // Each tick closes a tenth of the gap, as 1.0, 1.1, 1.19 towards 2.0. That only creeps closer,
    // so the last 0.001 is snapped to finish the change.
    if (std::abs(target - playspeed) < 0.001) {
      playspeed = target;
      targetspeed.reset();
    } else {
      playspeed += (target - playspeed) * 0.1;
    }
  }

  now = clock_();
  // Unsigned, so the difference stays right when the millisecond clock wraps.
  const double curtime = static_cast<std::uint32_t>(now - origintime) / 1000.0 + origin.loc.time;

  // At an initial tempo of zero (or NaN) every object lies at an infinite (or NaN) time:
  // the chart could never move, so play ends at once instead of standing still for good.
  if (const double initial = timeline->initbpm.value; initial == 0.0 || std::isnan(initial)) return false;

  Cursors c{cur, checked, thru};
  // Kept from before the move, so the bomb pass below visits just the objects crossed in this
  // tick.
  const std::size_t previous = cur.index;

  if (reverse) {
    const format::ObjLoc& r = reverse->loc;
    if (!(bpm.value < 0.0 && curtime >= r.time)) {
      QV_FAIL("assertion failed: *self.bpm < 0.0 && curtime >= reverse.loc.time");
    }
    // Position is recomputed from the turning point, not accumulated: at -120, 2 seconds after it
    // give r.pos - 1.0. seek takes a difference, hence the subtraction of the current position.
    c.cur.seek(ObjAxis::ActualPos, r.pos + (curtime - r.time) * bpm.value / 240.0 - c.cur.loc.pos);
  } else if (curtime > c.cur.loc.time) {
    std::size_t i = c.cur.index;
    // An object exactly at curtime waits for a later tick; `i` stops on the first object not yet
    // passed.
    for (; i < objs.size() && objs[i].loc.time < curtime; ++i) {
      const format::ObjData& data = objs[i].data;
      switch (data.kind()) {
      case format::ObjKind::Visible:
      case format::ObjKind::LNStart:
        // Outside play mode the notes sound by themselves and are graded as exact hits, at
        // distance 0.
        if (!playing) {
          for (format::SoundRef sound : data.sounds()) play_sound_if_nonzero(sound, false);
          update_grade_from_distance(0.0);
        }
        break;
      case format::ObjKind::BGM:
        play_sound_if_nonzero(std::get<format::BGM>(data).sound, true);
        break;
      case format::ObjKind::SetBGA: {
        const auto& set = std::get<format::SetBGA>(data);
        bga[static_cast<std::size_t>(set.layer)] = set.image;
        break;
      }
      case format::ObjKind::SetBPM:
        bpm = std::get<format::SetBPM>(data).bpm;
        if (bpm.value == 0.0) return false;
        // Later ticks take the branch above, which moves the position without firing any objects.
        if (bpm.value < 0.0) reverse = Pointer::from_index(timeline, i);
        break;
      default:
        break;
      }
    }
    c.cur.index = i;
    c.cur.loc = format::interpolate_loc(*timeline, i, ObjAxis::ActualTime, curtime);
  }

  // Notes that left the window unpressed are misses.
  if (playing && !(c.checked.index > c.cur.index || c.checked.loc.time > c.cur.loc.time)) {
    QV_ASSERT(format::has_same_timeline(c.checked, c.cur));
    std::size_t i = c.checked.index;
    for (; i < c.cur.index; ++i) {
      const double passed = (c.cur.loc.vtime - objs[i].loc.vtime) * gradefactor;
      // The sweep stops at the first object still inside the window, and `checked` resumes there
      // next tick.
      if (passed < BAD_CUTOFF) break;
      if (nograding[i]) continue;
      const format::ObjData& data = objs[i].data;
      if (data.is_visible() || data.is_lnstart()) {
        update_grade_to_miss();
        // With the lane cleared, the end of a missed long note does not count as another miss.
        c.thru[data.object_lane()->value].reset();
      } else if (data.is_lndone()) {
        std::optional<Pointer>& held = c.thru[data.object_lane()->value];
        if (held) {
          update_grade_to_miss();
          held.reset();
        }
      }
    }
    c.checked = i < c.cur.index ? Pointer::from_index(timeline, i) : c.cur;
  }

  SDL_Event event;
  // Inputs come after the move and the sweep, so a press is measured from this tick's position.
  while (ext::poll_event(event)) {
    const std::optional<std::pair<Input, InputState>> got = from_event(event);
    if (!got) continue;
    const auto [input, state] = *got;
    // Tested before the key bindings, so quitting needs no binding and works in exclusive modes
    // too.
    if (input.kind == Input::Kind::QuitInput) return false;
    const auto bound = keymap.find(input);
    if (bound == keymap.end() || opts.is_exclusive()) continue;
    const VirtualInput& vinput = bound->second;

    switch (vinput.kind) {
    case VirtualInput::Kind::SpeedDownInput:
    case VirtualInput::Kind::SpeedUpInput:
      if (state != InputState::Neutral) {
        const std::optional<double> speed = vinput.kind == VirtualInput::Kind::SpeedDownInput
                                                ? next_speed_mark(nominal_playspeed())
                                                : previous_speed_mark(nominal_playspeed());
        if (speed) {
          targetspeed = speed;
          play_beep();
        }
      }
      break;
    case VirtualInput::Kind::LaneInput: {
      if (!playing) break;
      const format::Lane lane = vinput.lane;
      if (input.kind == Input::Kind::JoyAxisInput) {
        // An axis has no count of holders: each report in a direction is a press.
        InputState& joy = joystate[lane.value];
        if (state == InputState::Neutral) {
          joy = InputState::Neutral;
          release(lane, c);
        } else if (state != joy) {
          joy = state;
          // The axis swung across without reporting Neutral, so the old hold is ended before the
          // new press.
          release(lane, c);
          press(lane, c);
        } else {
          press(lane, c);
        }
      } else if (state == InputState::Positive) {
        // Several inputs may share a lane: the first one down presses it, and only the last one up
        // releases it.
        if (++keymultiplicity[lane.value] == 1) press(lane, c);
      } else if (state == InputState::Neutral) {
        unsigned& holders = keymultiplicity[lane.value];
        // Testing for zero first keeps the unsigned count from wrapping on a release without a
        // press.
        if (holders == 0 || --holders == 0) release(lane, c);
      }
      break;
    }
    }
  }

  if (playing) {
    for (std::size_t i = previous; i < c.cur.index; ++i) {
      const auto* bomb = std::get_if<format::Bomb>(&objs[i].data);
      if (!bomb || !key_pressed(bomb->lane)) continue;
      // The long note is dropped without a miss; its end later finds nothing held.
      c.thru[bomb->lane.value].reset();
      for (format::SoundRef sound : objs[i].data.sounds()) play_sound(sound, false);
      if (!update_grade_from_damage(bomb->damage)) {
        // Damage that ends play puts the position on the last object and leaves the working
        // cursors unstored.
        cur = Pointer::from_index(timeline, objs.size() - 1);
        return false;
      }
    }
  }

  cur = std::move(c.cur);
  checked = std::move(c.checked);
  thru = std::move(c.thru);

  if (cur.index == objs.size()) {
    // Key sounds still ringing do not hold play mode; in the other modes everything
    // but the beep does.
    if (playing) return ext::newest_in_group(BGM_GROUP).has_value();
    return ext::num_playing(std::nullopt) != ext::num_playing(BEEP_CHANNEL);
  }
  // Running backwards past the origin offset ends play.
  return !(infos.originoffset > cur.loc.vpos);
}

} // namespace engine
