#include "format/bms/load.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <new>
#include <numeric>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/check.hpp"
#include "util/std.hpp"

// Loading runs in four stages, each below under its own heading: the block machine
// decides which commands take effect; the header commands fill the metadata and the
// tables; the channel lines are collected; after the whole chart is read, the decoder
// turns the lines into objects and adds the end-of-chart objects. The builder then
// makes the timeline.

namespace format::bms {

namespace {

using Entry = TimelineBuilder::Entry;

std::size_t index(Key key) {
  QV_ASSERT(key.is_valid());
  return static_cast<std::size_t>(key.value);
}

// ---- The block machine ----

// The chart's random and conditional blocks (#RANDOM, #SETRANDOM, #ENDRANDOM, #IF,
// #ELSEIF, #ELSE, #ENDIF), kept on a stack whose root block stays: it tells whether the
// other commands take effect, so that a branch not chosen leaves no trace. Block
// commands act whether or not reading is active.
class BlockMachine {
public:
  explicit BlockMachine(util::IsaacRng& r) : r_(r) { blocks_.push_back(Block{}); }

  // Whether the commands other than block commands take effect now.
  bool active() const noexcept { return !blocks_.back().inactive(); }

  // Applies a block command and returns true; returns false for any other command.
  bool control(const BmsCommand& cmd) {
    if (const auto* c = std::get_if<BmsRandom>(&cmd)) {
      // Only an active #RANDOM draws a number.
      if (c->value > 0 && active()) open_block(r_.gen_range(1, c->value));
      else open_block(std::nullopt);
    } else if (const auto* c = std::get_if<BmsSetRandom>(&cmd)) {
      open_block(c->value > 0 ? std::optional(c->value) : std::nullopt);
    } else if (std::holds_alternative<BmsEndRandom>(cmd)) {
      if (blocks_.size() >= 2) {
        if (!branches_.empty() && branches_.back() == blocks_.size() - 1) branches_.pop_back();
        blocks_.pop_back();
      }
    } else if (const auto* c = std::get_if<BmsIf>(&cmd)) {
      if (top().state != BlockState::NoFurther) set_state(test(c->value));
    } else if (const auto* c = std::get_if<BmsElseIf>(&cmd)) {
      set_state(top().state == BlockState::Ignore ? test(c->value) : BlockState::NoFurther);
    } else if (std::holds_alternative<BmsElse>(cmd)) {
      set_state(top().state == BlockState::Ignore ? BlockState::Process : BlockState::NoFurther);
    } else if (std::holds_alternative<BmsEndIf>(cmd)) {
      end_if();
    } else {
      return false;
    }
    return true;
  }

private:
  const Block& top() const noexcept { return blocks_.back(); }

  void open_block(std::optional<std::int32_t> value) {
    blocks_.push_back(Block{value, BlockState::Outside, !active()});
  }

  BlockState test(std::int32_t v) const noexcept {
    return v > 0 && top().value == v ? BlockState::Process : BlockState::Ignore;
  }

  // Only the top block changes its state, and it has the highest index of all.
  void set_state(BlockState state) {
    const bool was_open = top().state != BlockState::Outside;
    const bool is_open = state != BlockState::Outside;
    if (!was_open && is_open) branches_.push_back(blocks_.size() - 1);
    if (was_open && !is_open) branches_.pop_back();
    blocks_.back().state = state;
  }

  // Closes the innermost open branch, and with it the blocks opened inside it and left
  // open. With no open branch, the top block is Outside already.
  void end_if() {
    if (branches_.empty()) return;
    const std::size_t at = branches_.back();
    branches_.pop_back();
    blocks_.resize(at + 1);
    blocks_[at].state = BlockState::Outside;
  }

  util::IsaacRng& r_;
  std::vector<Block> blocks_; // never empty: the root block stays
  // The blocks whose state is not Outside, bottom to top, so that #ENDIF finds its
  // block at once however deep the stack is: many open blocks still load in linear time.
  std::vector<std::size_t> branches_;
};

// ---- Header commands ----

// What the commands other than block commands and channel data set: the metadata, the
// initial BPM, the #BPMxx and #STOPxx tables, the measure factors, the long-note
// settings and the #STP stops. Channel lines are decoded only once the whole chart is
// read, so each of these holds for every line wherever it stands; repeated, the last
// one read while active wins.
struct Header {
  BmsMeta meta;
  BPM initbpm = DefaultBPM;
  std::array<BPM, MAXKEY> bpmtab;
  std::array<Duration, MAXKEY> stoptab;
  std::vector<double> factors; // by measure
  std::optional<Key> lnobj;    // #LNOBJ
  bool lntype2 = false;        // #LNTYPE 2
  std::vector<Entry> stps;     // #STP stops, in file order

  Header() {
    bpmtab.fill(DefaultBPM);
    stoptab.fill(Duration::Seconds(0.0));
  }

  void apply(const BmsCommand& cmd) {
    std::visit([this](const auto& c) { apply_one(c); }, static_cast<const BmsCommandVariant&>(cmd));
  }

  void apply_one(const BmsTitle& c) { meta.title.emplace(c.text); }
  void apply_one(const BmsGenre& c) { meta.genre.emplace(c.text); }
  void apply_one(const BmsArtist& c) { meta.artist.emplace(c.text); }
  void apply_one(const BmsStageFile& c) { meta.stagefile.emplace(c.text); }
  void apply_one(const BmsPathWAV& c) { meta.basepath.emplace(c.text); }
  void apply_one(const BmsBPM& c) { initbpm = BPM{c.bpm}; }
  void apply_one(const BmsExBPM& c) { bpmtab[index(c.key)] = BPM{c.bpm}; }
  void apply_one(const BmsPlayer& c) { meta.player = c.value; }
  void apply_one(const BmsPlayLevel& c) { meta.playlevel = c.value; }
  void apply_one(const BmsRank& c) { meta.rank = c.value; }
  void apply_one(const BmsLNType& c) { lntype2 = c.value == 2; }
  void apply_one(const BmsLNObj& c) { lnobj = c.key; }
  void apply_one(const BmsWAV& c) { meta.sndpath[index(c.key)].emplace(c.path); }
  void apply_one(const BmsBMP& c) { meta.imgpath[index(c.key)].emplace(c.path); }
  void apply_one(const BmsBGA& c) { meta.blitcmd.push_back(c.blit); }
  void apply_one(const BmsStop& c) { stoptab[index(c.key)] = c.duration; }
  void apply_one(const BmsStp& c) { stps.push_back(Entry{c.pos, Stop{c.duration}}); }
  void apply_one(const BmsShorten& c) {
    if (!(c.factor > 0.0)) return; // zero, negative and NaN factors are ignored
    if (factors.size() <= c.measure) factors.resize(std::size_t{c.measure} + 1, 1.0);
    factors[c.measure] = c.factor;
  }
  // Every other command means nothing to the loaded chart.
  template <class C>
  void apply_one(const C&) {}
};

// ---- Collecting channel lines ----

constexpr int CHAN_BGM = 1;
constexpr int CHAN_BPM = 3;
constexpr int CHAN_BGA1 = 4;
constexpr int CHAN_POORBGA = 6;
constexpr int CHAN_BGA2 = 7;
constexpr int CHAN_EXBPM = 8;
constexpr int CHAN_STOP = 9;
constexpr int CHAN_BGA3 = 10;

// Bomb keys 01 to 5K take that many 1/200 of the gauge; ZZ kills at once.
constexpr int MAX_BOMB_DAMAGE_KEY = 200;
constexpr int INSTANT_DEATH_KEY = MAXKEY - 1;

// One collected channel line.
struct DataLine {
  std::uint32_t measure;
  Key chan;
  // The characters of the line's data, one byte each: pairs are counted in characters.
  // A line of ASCII is a view of the chart text; in the copy of any other line each
  // non-ASCII character is one byte that is no digit.
  std::string_view chars;
};

// The key of the pair at chars[i], chars[i + 1], or 0 when it names nothing (00, or a
// character that is no base-36 digit).
int pair_key(std::string_view chars, std::size_t i) noexcept {
  const int d1 = digit_value(chars[i]);
  const int d2 = digit_value(chars[i + 1]);
  return (d1 | d2) < 0 ? 0 : d1 * 36 + d2;
}

// How many pairs of a line's characters name a key that `keep` accepts.
template <class Keep>
std::size_t count_pairs(std::string_view chars, Keep keep) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < chars.size(); i += 2) {
    const int key = pair_key(chars, i);
    count += key != 0 && keep(key);
  }
  return count;
}

// Keeps the channel lines until the whole chart has been read, when the header commands
// that give them meaning are known. Most lines view the chart text and cost no
// allocation. Each line is counted as it comes, while it is in the cache, so that the
// builder can reserve for the objects once: memory follows the objects, not the pairs.
class LineCollector {
public:
  // Most of a chart is lines of a few dozen bytes: without room for them up front the
  // 10 MB benchmark chart loads 20% slower.
  explicit LineCollector(std::string_view chart) : chart_(chart) { lines_.reserve(chart.size() / 32); }

  void add(const BmsData& c) {
    std::string_view chars = c.data;
    if (!util::is_ascii(chars) || !within(chars, chart_)) chars = copies_.emplace_back(one_byte_each(chars));
    lines_.push_back(DataLine{c.measure, c.chan, chars});
    bound_ += objects_at_most(c.chan, chars);
  }

  // At most how many objects the lines give, the ends of their stops included.
  std::size_t object_bound() const noexcept { return bound_; }
  // Whether a channel-06 line gives an object, which replaces the default poor image.
  bool has_poor_images() const noexcept { return poor_images_; }

  // Sorted stably by measure, then channel: lines of one measure and channel keep the
  // order of the chart. Two stable counting passes, by channel and then by measure (the
  // reader's measures are below 1000): with a stable sort the 10 MB benchmark chart
  // loads 15% slower.
  std::vector<DataLine> take_sorted() && {
    std::size_t measures = 0;
    for (const DataLine& line : lines_) measures = std::max(measures, std::size_t{line.measure} + 1);
    QV_ASSERT(measures <= 1000);
    std::vector<DataLine> by_chan(lines_.size());
    counting_pass(lines_, by_chan, MAXKEY, [](const DataLine& l) { return std::size_t(l.chan.value); });
    counting_pass(by_chan, lines_, measures, [](const DataLine& l) { return std::size_t{l.measure}; });
    return std::move(lines_);
  }

private:
  // Moves the lines to `to` in the order of key(line) < buckets, stably.
  template <class KeyOf>
  static void counting_pass(const std::vector<DataLine>& from, std::vector<DataLine>& to,
                            std::size_t buckets, KeyOf key) {
    std::vector<std::size_t> start(buckets + 1, 0);
    for (const DataLine& line : from) ++start[key(line) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
    for (const DataLine& line : from) to[start[key(line)]++] = line;
  }

  static std::string one_byte_each(std::string_view text) {
    std::string chars;
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) chars.push_back(c);
      else if (b >= 0xC0) chars.push_back('\x7f'); // a lead byte: one character, no digit
      // continuation bytes belong to the character before them
    }
    return chars;
  }

  // As the decoder reads the pairs: a stop brings its end, and a long-note pair of the
  // second type may give both ends.
  std::size_t objects_at_most(Key chan, std::string_view chars) {
    const auto any = [](int) { return true; };
    switch (chan.value) {
    case CHAN_BGM: case CHAN_BGA1: case CHAN_BGA2: case CHAN_EXBPM: case CHAN_BGA3:
      return count_pairs(chars, any);
    case CHAN_POORBGA: {
      const std::size_t n = count_pairs(chars, any);
      poor_images_ = poor_images_ || n > 0;
      return n;
    }
    case CHAN_BPM: return count_pairs(chars, [](int key) { return Key{key}.to_hex().has_value(); });
    case CHAN_STOP: return 2 * count_pairs(chars, any);
    default: break;
    }
    switch (chan.value / 36) {
    case 1: case 2: case 3: case 4: return count_pairs(chars, any);
    case 5: case 6: return 2 * count_pairs(chars, any);
    case 13: case 14:
      return count_pairs(chars, [](int key) { return key <= MAX_BOMB_DAMAGE_KEY || key == INSTANT_DEATH_KEY; });
    default: return 0; // channels that carry no objects
    }
  }

  std::string_view chart_;
  std::vector<DataLine> lines_;
  std::deque<std::string> copies_; // stable: views of them are kept
  std::size_t bound_ = 0;
  bool poor_images_ = false;
};

// ---- Decoding channel data into objects ----

// Where an object lies in its measure, as the fraction num / den of it: the pair at
// character i of a line of n characters (rounded down to even) lies at i / n, and the
// objects at the start of a measure at 0 / 1. An #STP stop lies off every line's grid
// (den 0).
struct GridPos {
  std::size_t num = 0, den = 0;
};

// The objects of one measure on their way to the builder, handed over sorted in play
// order: the builder then finds its input in order and skips its own sort of the whole
// chart, which makes the benchmark charts load 2.8 and 4.5 times slower and takes a
// buffer the size of the timeline. Objects
// that tie in play order keep the order in which they came, as in the builder's sort.
class MeasureBatch {
public:
  // An object added: below the batch's base, the builder's index; from there on, the
  // batch's index plus the base.
  using Ref = std::size_t;

  explicit MeasureBatch(TimelineBuilder& builder) : builder_(builder) {}

  // Starts the batch of the next measure.
  void start(std::uint32_t measure) noexcept {
    measure_ = measure;
    lcm_ = 1;
    last_den_ = 1;
  }

  double pos(GridPos at) const noexcept {
    return measure_ + static_cast<double>(at.num) / static_cast<double>(at.den);
  }

  template <class T>
  Ref add(GridPos at, const T& object) {
    note_den(at.den);
    return add(pos(at), at, object);
  }
  template <class T>
  Ref add_off_grid(double vpos, const T& object) {
    lcm_ = 0;
    return add(vpos, GridPos{}, object);
  }

  Entry at(Ref ref) const {
    return ref >= base_ ? entries_[ref - base_].entry : builder_.at(Mark{ref});
  }

  // A pending long note of the second type grows to `to`, in this measure.
  void move(Ref ref, GridPos to) {
    note_den(to.den);
    const double vpos = pos(to);
    if (ref >= base_) {
      entries_[ref - base_].entry.vpos = vpos;
      entries_[ref - base_].at = to;
    } else {
      builder_.mutate(Mark{ref}, [vpos](const Entry& e) { return Entry{vpos, e.data}; });
    }
  }

  // #LNOBJ: the visible note becomes a long-note start where it lies.
  void make_lnstart(Ref ref) {
    const auto to_lnstart = [](const Entry& e) { return Entry{e.vpos, e.data.to_lnstart()}; };
    if (ref >= base_) {
      Entry& entry = entries_[ref - base_].entry;
      entry = to_lnstart(entry);
    } else {
      builder_.mutate(Mark{ref}, to_lnstart);
    }
  }

  // Hands the batch to the builder; the refs in `refs` follow their objects.
  void flush(std::initializer_list<std::span<std::optional<Ref>>> refs) {
    if (!order_by_grid()) order_by_sort();
    placed_.resize(entries_.size());
    for (const std::size_t i : order_) {
      placed_[i] = builder_.size();
      builder_.add(entries_[i].entry.vpos, entries_[i].entry.data);
    }
    for (const auto list : refs) {
      for (std::optional<Ref>& ref : list) {
        if (ref && *ref >= base_) ref = placed_[*ref - base_];
      }
    }
    entries_.clear();
    base_ = builder_.size();
  }

private:
  struct Placed {
    Entry entry;
    GridPos at;
  };

  // The object is made in its place: built apart and copied, it is read back wide right
  // after its narrow stores, which stalls (the million-note benchmark chart loads 8%
  // slower; kept to stay near the speed of the loader before these stages).
  template <class T>
  Ref add(double vpos, GridPos at, const T& object) {
    Placed& placed = entries_.emplace_back();
    placed.entry.vpos = vpos;
    if constexpr (std::is_same_v<T, ObjData>) {
      placed.entry.data = object;
    } else {
      placed.entry.data.template emplace<T>(object);
    }
    placed.at = at;
    return base_ + entries_.size() - 1;
  }

  // Keeps the least common multiple of the batch's denominators, or 0 once it is off
  // the grid or the grid grows too fine to count on. A line's pairs share theirs.
  void note_den(std::size_t den) noexcept {
    if (den == last_den_) return;
    last_den_ = den;
    if (lcm_ == 0 || lcm_ % den == 0) return;
    const std::size_t lcm = lcm_ / std::gcd(lcm_, den) * den;
    lcm_ = lcm <= GRID_LIMIT ? lcm : 0;
  }

  // Positions on a grid of L <= 2^20 slots per measure, in measures below 1024, are
  // exact in play order: equal fractions give equal positions, and distinct ones
  // distinct positions in the same order. So a counting sort by slot and kind order,
  // stable, puts the batch in play order in linear time; real charts have small grids
  // (192, 64...). With a sort of every batch the benchmark charts load 1.7 and 1.3 times
  // slower.
  bool order_by_grid() {
    const std::size_t n = entries_.size();
    const std::size_t slots = (lcm_ + 1) * KIND_ORDERS;
    if (lcm_ == 0 || measure_ >= 1024 || slots > 4 * n + 4096) return false;
    counts_.assign(slots + 1, 0);
    slot_of_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Placed& p = entries_[i];
      slot_of_[i] = p.at.num * (lcm_ / p.at.den) * KIND_ORDERS + order_of(p.entry.data);
      ++counts_[slot_of_[i] + 1];
    }
    for (std::size_t s = 1; s <= slots; ++s) counts_[s] += counts_[s - 1];
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[counts_[slot_of_[i]]++] = i;
    return true;
  }

  // Any batch: a sort by position and kind order, the index last so that it is stable.
  void order_by_sort() {
    keys_.resize(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      keys_[i] = SortKey{entries_[i].entry.vpos, order_of(entries_[i].entry.data), i};
    }
    std::sort(keys_.begin(), keys_.end());
    order_.resize(keys_.size());
    for (std::size_t j = 0; j < keys_.size(); ++j) order_[j] = keys_[j].index;
  }

  struct SortKey {
    double vpos;
    std::size_t order, index;
    friend constexpr auto operator<=>(const SortKey&, const SortKey&) = default;
  };

  // Kind orders from -1 up, counted from 0.
  static constexpr std::size_t KIND_ORDERS = 5;
  static std::size_t order_of(const ObjData& data) noexcept {
    return static_cast<std::size_t>(kind_order(data) + 1);
  }
  static constexpr std::size_t GRID_LIMIT = std::size_t{1} << 20;

  TimelineBuilder& builder_;
  std::vector<Placed> entries_;
  std::size_t base_ = 0;
  std::uint32_t measure_ = 0;
  std::size_t lcm_ = 1; // of the denominators; 0: off the grid
  std::size_t last_den_ = 1;
  std::vector<std::size_t> order_;   // of the entries, in play order
  std::vector<std::size_t> counts_;  // by slot, then where each slot starts
  std::vector<std::size_t> slot_of_; // of each entry
  std::vector<SortKey> keys_;
  std::vector<std::size_t> placed_;  // the builder's index of each entry
};

// Turns the channel lines into objects, pair by pair, at their places on the line's grid.
// It also closes the long notes still open at the chart's end.
class ChannelDecoder {
public:
  ChannelDecoder(const Header& header, MeasureBatch& batch) : header_(header), batch_(batch) {}

  void add_line(const DataLine& line) {
    const Key chan = line.chan;
    switch (chan.value) {
    case CHAN_BGM: return each_pair(line, [&](Key k, GridPos at) { batch_.add(at, BGM{SoundRef{k}}); });
    case CHAN_BPM:
      return each_pair(line, [&](Key k, GridPos at) {
        if (const auto hex = k.to_hex()) batch_.add(at, SetBPM{BPM{static_cast<double>(*hex)}});
      });
    case CHAN_BGA1: return add_images(line, BGALayer::Layer1);
    case CHAN_POORBGA: return add_images(line, BGALayer::PoorBGA);
    case CHAN_BGA2: return add_images(line, BGALayer::Layer2);
    case CHAN_BGA3: return add_images(line, BGALayer::Layer3);
    case CHAN_EXBPM:
      return each_pair(line, [&](Key k, GridPos at) { batch_.add(at, SetBPM{header_.bpmtab[index(k)]}); });
    case CHAN_STOP:
      return each_pair(line, [&](Key k, GridPos at) { batch_.add(at, Stop{header_.stoptab[index(k)]}); });
    default: break;
    }
    switch (chan.value / 36) {
    case 1: case 2: {
      const Lane lane = chan.to_lane();
      return each_pair(line, [&](Key k, GridPos at) { add_visible(lane, SoundRef{k}, at); });
    }
    case 3: case 4: {
      const Lane lane = chan.to_lane();
      return each_pair(line, [&](Key k, GridPos at) { batch_.add(at, Invisible{lane, SoundRef{k}}); });
    }
    case 5: case 6: {
      const Lane lane = chan.to_lane();
      return each_pair(line, [&](Key k, GridPos at) { add_longnote(lane, SoundRef{k}, at); });
    }
    case 13: case 14: {
      const Lane lane = chan.to_lane();
      return each_pair(line, [&](Key k, GridPos at) { add_bomb(lane, k, at); });
    }
    default: return; // channels that carry no objects
    }
  }

  // First long-note type: an end without sound for each long note still open, at the
  // start of the end measure.
  void close_long_notes() {
    if (header_.lntype2) return; // every long note of the second type has its end
    for (unsigned lane = 0; lane < NLANES; ++lane) {
      if (pending_[lane]) batch_.add(GridPos{0, 1}, LNDone{Lane{lane}, std::nullopt});
    }
  }

  void flush() { batch_.flush({last_visible_, pending_}); }

private:
  using Ref = MeasureBatch::Ref;

  // Calls f(key, at) for each pair of the line that names a key. The pairs are first
  // picked out without branching on the characters, a piece of the line at a time: most
  // pairs are 00 or keys in no order, and a branch per pair makes the 10 MB benchmark
  // chart load 25% slower.
  template <class F>
  void each_pair(const DataLine& line, F&& f) {
    const std::size_t n = line.chars.size() & ~std::size_t{1};
    for (std::size_t begin = 0; begin < n; begin += 2 * pairs_.size()) {
      const std::size_t end = std::min(n, begin + 2 * pairs_.size());
      std::size_t count = 0;
      for (std::size_t i = begin; i < end; i += 2) {
        const int key = pair_key(line.chars, i);
        pairs_[count] = Pair{i, key};
        count += key != 0;
      }
      for (std::size_t p = 0; p < count; ++p) f(Key{pairs_[p].key}, GridPos{pairs_[p].i, n});
    }
  }

  void add_images(const DataLine& line, BGALayer layer) {
    each_pair(line, [&](Key k, GridPos at) { batch_.add(at, SetBGA{layer, ImageRef{k}}); });
  }

  void add_visible(Lane lane, SoundRef sound, GridPos at) {
    std::optional<Ref>& last = last_visible_[lane.value];
    if (header_.lnobj && *header_.lnobj == sound.key) {
      // #LNOBJ: this pair ends a long note that began at the lane's last visible note.
      if (!last) return;
      batch_.make_lnstart(*last);
      batch_.add(at, LNDone{lane, sound});
      last.reset();
      return;
    }
    last = batch_.add(at, Visible{lane, sound});
  }

  void add_longnote(Lane lane, SoundRef sound, GridPos at) {
    std::optional<Ref>& pending = pending_[lane.value];
    if (!header_.lntype2) {
      // Starts and ends alternate on each lane.
      if (!pending) {
        pending = batch_.add(at, LNStart{lane, sound});
      } else {
        pending.reset();
        batch_.add(at, LNDone{lane, sound});
      }
      return;
    }
    // Every pair is part of a long note; a pair right where the lane's last long note
    // ends grows it (exact equality: measure + n / n is the next measure's first position).
    const GridPos next{at.num + 2, at.den};
    if (pending && batch_.at(*pending).vpos == batch_.pos(at)) {
      batch_.move(*pending, next);
      return;
    }
    batch_.add(at, LNStart{lane, sound});
    pending = batch_.add(next, LNDone{lane, sound});
  }

  void add_bomb(Lane lane, Key key, GridPos at) {
    const SoundRef silent{Key{0}};
    if (key.value >= 1 && key.value <= MAX_BOMB_DAMAGE_KEY) {
      const double fraction = static_cast<double>(key.value) / MAX_BOMB_DAMAGE_KEY;
      batch_.add(at, Bomb{lane, silent, Damage::GaugeDamage(fraction)});
    } else if (key.value == INSTANT_DEATH_KEY) {
      batch_.add(at, Bomb{lane, silent, Damage::InstantDeath()});
    }
  }

  const Header& header_;
  MeasureBatch& batch_;
  struct Pair {
    std::size_t i; // of the first character
    int key;
  };
  std::vector<Pair> pairs_ = std::vector<Pair>(4096); // those of one piece of a line
  // The lane's last visible note not yet turned into a long-note start, and its pending
  // long note (first type: the open LNStart; second type: the latest LNDone).
  std::array<std::optional<Ref>, NLANES> last_visible_{};
  std::array<std::optional<Ref>, NLANES> pending_{};
};

// The timeline of the collected chart. What reaches the builder decides ties in its
// stable sort, and is, measure by measure: the #STP stops, the objects of the lines,
// then the end-of-chart objects (the default poor image, the closing ends of long
// notes, the bar line and the measure factor). Handing them over a measure at a time
// orders them as handing over all the stops, then all the lines, then all the rest
// would, because every object of a measure lies before the next measure's.
Timeline build_timeline(Header& header, LineCollector&& collector) {
  const std::size_t bound = collector.object_bound();
  const bool default_poorbga = !collector.has_poor_images();
  const std::vector<DataLine> lines = std::move(collector).take_sorted();
  const std::size_t endmeasure = lines.empty() ? 1 : std::size_t{lines.back().measure} + 1;
  std::vector<double>& factors = header.factors;
  if (factors.size() <= endmeasure) factors.resize(endmeasure + 1, 1.0);
  factors[endmeasure] = 1.0;
  std::vector<Entry>& stps = header.stps;
  std::stable_sort(stps.begin(), stps.end(), [](const Entry& a, const Entry& b) { return a.vpos < b.vpos; });

  TimelineBuilder builder;
  builder.initbpm = header.initbpm;
  // Bar lines and measure factors, closing ends, the poor image and `End` besides.
  builder.reserve(bound + 2 * stps.size() + 2 * factors.size() + NLANES + 2);
  MeasureBatch batch(builder);
  ChannelDecoder decoder(header, batch);
  auto line = lines.begin();
  auto stp = stps.begin();
  const GridPos start{0, 1};
  for (std::size_t m = 0; m < factors.size(); ++m) {
    batch.start(static_cast<std::uint32_t>(m));
    const auto next = static_cast<double>(m + 1);
    for (; stp != stps.end() && stp->vpos < next; ++stp) batch.add_off_grid(stp->vpos, stp->data);
    for (; line != lines.end() && line->measure == m; ++line) decoder.add_line(*line);
    if (m == 0 && default_poorbga) batch.add(start, SetBGA{BGALayer::PoorBGA, ImageRef{Key{0}}});
    if (m == endmeasure) decoder.close_long_notes();
    batch.add(start, MeasureBar{});
    if (factors[m] != (m == 0 ? 1.0 : factors[m - 1])) batch.add(start, SetMeasureFactor{factors[m]});
    decoder.flush();
  }
  for (; stp != stps.end(); ++stp) builder.add(stp->vpos, stp->data);
  builder.set_end(static_cast<double>(endmeasure + 1));
  return std::move(builder).build();
}

} // namespace

util::Result<Bms> load_bms_from_reader(ByteStream& reader, util::IsaacRng& r,
                                       const BmsDiagFn& diag) try {
  QV_TRY(chart, read_all(reader));
  BlockMachine blocks(r);
  Header header;
  LineCollector lines(chart.view());
  (void)each_bms_command(chart.view(), diag, [&](const BmsCommand& cmd) {
    if (blocks.control(cmd) || !blocks.active()) return true;
    if (const auto* data = std::get_if<BmsData>(&cmd)) {
      lines.add(*data);
    } else {
      header.apply(cmd);
    }
    return true;
  });
  Bms bms;
  bms.timeline = build_timeline(header, std::move(lines));
  bms.meta = std::move(header.meta);
  return bms;
} catch (const std::bad_alloc&) {
  // Everything the load held is released by now, so the caller can still report it.
  return util::Err{std::strerror(ENOMEM)};
}

util::Result<Bms> load_bms(const std::string& path, util::IsaacRng& r, const BmsDiagFn& diag) {
  QV_TRY(file, FileStream::open(path));
  auto bms = load_bms_from_reader(file, r, diag);
  if (bms) bms->bmspath = path;
  return bms;
}

} // namespace format::bms
