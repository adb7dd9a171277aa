#include "format/bms/load.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <new>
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
  // reader's measures are below 1000), take half the time of a general sort.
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

// The objects of one measure on their way to the builder, handed over sorted in play
// order: the builder then finds its input in order and skips its own sort of the whole
// chart, which took most of the load and a buffer the size of the timeline. Objects
// that tie in play order keep the order in which they came, as in the builder's sort.
class MeasureBatch {
public:
  // An object added: below the batch's base, the builder's index; from there on, the
  // batch's index plus the base.
  using Ref = std::size_t;

  explicit MeasureBatch(TimelineBuilder& builder) : builder_(builder) {}

  // The object is made in its place: built apart and copied, it would be read back
  // wide right after its narrow stores, which stalls (a quarter of the decoding).
  template <class T>
  Ref add(double vpos, const T& object) {
    Entry& entry = entries_.emplace_back();
    entry.vpos = vpos;
    if constexpr (std::is_same_v<T, ObjData>) {
      entry.data = object;
    } else {
      entry.data.template emplace<T>(object);
    }
    return base_ + entries_.size() - 1;
  }

  Entry at(Ref ref) const {
    return ref >= base_ ? entries_[ref - base_] : builder_.at(Mark{ref});
  }

  template <class F>
  void mutate(Ref ref, F&& f) {
    if (ref >= base_) {
      Entry& entry = entries_[ref - base_];
      entry = f(std::as_const(entry));
    } else {
      builder_.mutate(Mark{ref}, std::forward<F>(f));
    }
  }

  // Hands the batch to the builder; the refs in `refs` follow their objects.
  void flush(double measure, std::initializer_list<std::span<std::optional<Ref>>> refs) {
    sort_keys(measure);
    placed_.resize(entries_.size());
    for (const SortKey& key : keys_) {
      placed_[key.index] = builder_.size();
      builder_.add(entries_[key.index].vpos, entries_[key.index].data);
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
  TimelineBuilder& builder_;
  std::vector<Entry> entries_;
  std::size_t base_ = 0;
  // Play order, with the index last so that every key is unique and a sort is stable.
  struct SortKey {
    double vpos;
    int order;
    std::size_t index;
    friend constexpr auto operator<=>(const SortKey&, const SortKey&) = default;
  };

  // Puts the keys of the entries in play order. A bucket sort: as many buckets as
  // entries, spread over the measure by position (those outside it go to the end
  // buckets), then a sort of each bucket. Objects are spread over their measure, so the
  // buckets are small; a sort of the whole batch took a fifth of the load.
  void sort_keys(double measure) {
    const std::size_t n = entries_.size();
    const auto bucket_of = [n, measure](double vpos) {
      const double at = (vpos - measure) * static_cast<double>(n);
      return at <= 0.0 ? 0 : at >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(at);
    };
    starts_.assign(n + 1, 0);
    for (const Entry& e : entries_) ++starts_[bucket_of(e.vpos) + 1];
    for (std::size_t b = 1; b <= n; ++b) starts_[b] += starts_[b - 1];
    keys_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Entry& e = entries_[i];
      keys_[starts_[bucket_of(e.vpos)]++] = SortKey{e.vpos, kind_order(e.data), i};
    }
    // Each bucket now ends where the next one starts.
    for (std::size_t b = 0, begin = 0; b < n; begin = starts_[b++]) {
      if (starts_[b] - begin > 1) std::sort(keys_.begin() + begin, keys_.begin() + starts_[b]);
    }
  }

  std::vector<SortKey> keys_;
  std::vector<std::size_t> starts_; // of each bucket in `keys_`
  std::vector<std::size_t> placed_; // the builder's index of each entry
};

// Turns the channel lines into objects, pair by pair: the pair at character i of a line
// of n characters (rounded down to even) lies at measure + i / n. It also closes the
// long notes still open at the chart's end.
class ChannelDecoder {
public:
  ChannelDecoder(const Header& header, MeasureBatch& batch) : header_(header), batch_(batch) {}

  void add_line(const DataLine& line) {
    const Key chan = line.chan;
    switch (chan.value) {
    case CHAN_BGM: return each_pair(line, [&](Key k, At at) { batch_.add(at.pos(), BGM{SoundRef{k}}); });
    case CHAN_BPM:
      return each_pair(line, [&](Key k, At at) {
        if (const auto hex = k.to_hex()) batch_.add(at.pos(), SetBPM{BPM{static_cast<double>(*hex)}});
      });
    case CHAN_BGA1: return add_images(line, BGALayer::Layer1);
    case CHAN_POORBGA: return add_images(line, BGALayer::PoorBGA);
    case CHAN_BGA2: return add_images(line, BGALayer::Layer2);
    case CHAN_BGA3: return add_images(line, BGALayer::Layer3);
    case CHAN_EXBPM:
      return each_pair(line, [&](Key k, At at) { batch_.add(at.pos(), SetBPM{header_.bpmtab[index(k)]}); });
    case CHAN_STOP:
      return each_pair(line, [&](Key k, At at) { batch_.add(at.pos(), Stop{header_.stoptab[index(k)]}); });
    default: break;
    }
    switch (chan.value / 36) {
    case 1: case 2: return each_pair(line, [&](Key k, At at) { add_visible(chan.to_lane(), SoundRef{k}, at.pos()); });
    case 3: case 4:
      return each_pair(line, [&](Key k, At at) { batch_.add(at.pos(), Invisible{chan.to_lane(), SoundRef{k}}); });
    case 5: case 6: return each_pair(line, [&](Key k, At at) { add_longnote(chan.to_lane(), SoundRef{k}, at); });
    case 13: case 14: return each_pair(line, [&](Key k, At at) { add_bomb(chan.to_lane(), k, at.pos()); });
    default: return; // channels that carry no objects
    }
  }

  // First long-note type: an end without sound for each long note still open.
  void close_long_notes(double endmeasure) {
    if (header_.lntype2) return; // every long note of the second type has its end
    for (unsigned lane = 0; lane < NLANES; ++lane) {
      if (pending_[lane]) batch_.add(endmeasure, LNDone{Lane{lane}, std::nullopt});
    }
  }

  void flush(double measure) { batch_.flush(measure, {last_visible_, pending_}); }

private:
  using Ref = MeasureBatch::Ref;

  // Where the pair at character i of a line of n characters lies, and where the next one.
  struct At {
    std::uint32_t measure;
    std::size_t i, n;
    double pos() const noexcept { return measure + static_cast<double>(i) / static_cast<double>(n); }
    double next() const noexcept { return measure + static_cast<double>(i + 2) / static_cast<double>(n); }
  };

  // Calls f(key, at) for each pair of the line that names a key. The pairs are first
  // picked out without branching on the characters, a piece of the line at a time: most
  // pairs are 00 or keys in no order.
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
      for (std::size_t p = 0; p < count; ++p) f(Key{pairs_[p].key}, At{line.measure, pairs_[p].i, n});
    }
  }

  void add_images(const DataLine& line, BGALayer layer) {
    each_pair(line, [&](Key k, At at) { batch_.add(at.pos(), SetBGA{layer, ImageRef{k}}); });
  }

  void add_visible(Lane lane, SoundRef sound, double pos) {
    std::optional<Ref>& last = last_visible_[lane.value];
    if (header_.lnobj && *header_.lnobj == sound.key) {
      // #LNOBJ: this pair ends a long note that began at the lane's last visible note.
      if (!last) return;
      batch_.mutate(*last, [](const Entry& e) { return Entry{e.vpos, e.data.to_lnstart()}; });
      batch_.add(pos, LNDone{lane, sound});
      last.reset();
      return;
    }
    last = batch_.add(pos, Visible{lane, sound});
  }

  void add_longnote(Lane lane, SoundRef sound, At at) {
    const double pos = at.pos();
    std::optional<Ref>& pending = pending_[lane.value];
    if (!header_.lntype2) {
      // Starts and ends alternate on each lane.
      if (!pending) {
        pending = batch_.add(pos, LNStart{lane, sound});
      } else {
        pending.reset();
        batch_.add(pos, LNDone{lane, sound});
      }
      return;
    }
    // Every pair is part of a long note; a pair right where the lane's last long note
    // ends grows it (exact equality: measure + n / n is the next measure's first position).
    const double next = at.next();
    if (pending && batch_.at(*pending).vpos == pos) {
      batch_.mutate(*pending, [next](const Entry& e) { return Entry{next, e.data}; });
      return;
    }
    batch_.add(pos, LNStart{lane, sound});
    pending = batch_.add(next, LNDone{lane, sound});
  }

  void add_bomb(Lane lane, Key key, double pos) {
    const SoundRef silent{Key{0}};
    if (key.value >= 1 && key.value <= MAX_BOMB_DAMAGE_KEY) {
      const double fraction = static_cast<double>(key.value) / MAX_BOMB_DAMAGE_KEY;
      batch_.add(pos, Bomb{lane, silent, Damage::GaugeDamage(fraction)});
    } else if (key.value == INSTANT_DEATH_KEY) {
      batch_.add(pos, Bomb{lane, silent, Damage::InstantDeath()});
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
  for (std::size_t m = 0; m < factors.size(); ++m) {
    const auto at = static_cast<double>(m);
    for (; stp != stps.end() && stp->vpos < at + 1.0; ++stp) batch.add(stp->vpos, stp->data);
    for (; line != lines.end() && line->measure == m; ++line) decoder.add_line(*line);
    if (m == 0 && default_poorbga) batch.add(0.0, SetBGA{BGALayer::PoorBGA, ImageRef{Key{0}}});
    if (m == endmeasure) decoder.close_long_notes(at);
    batch.add(at, MeasureBar{});
    if (factors[m] != (m == 0 ? 1.0 : factors[m - 1])) batch.add(at, SetMeasureFactor{factors[m]});
    decoder.flush(at);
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
