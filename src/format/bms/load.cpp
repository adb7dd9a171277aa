#include "format/bms/load.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <numeric>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "format/bms/pairs.hpp"
#include "util/check.hpp"
#include "util/hugepages.hpp"
#include "util/std.hpp"

namespace format::bms {

namespace {

// One collected channel line. Its data is a view of the chart's text, which outlives
// the loading, so collecting a line costs no allocation of its own.
struct DataLine {
  std::uint32_t measure;
  Key chan;
  std::string_view data;
};

constexpr bool data_line_less(const DataLine& a, const DataLine& b) noexcept {
  return a.measure != b.measure ? a.measure < b.measure : a.chan < b.chan;
}

constexpr std::int32_t CHAN_BGM = 1;
constexpr std::int32_t CHAN_BPM = 3;
constexpr std::int32_t CHAN_BGA1 = 4;
constexpr std::int32_t CHAN_POORBGA = 6;
constexpr std::int32_t CHAN_BGA2 = 7;
constexpr std::int32_t CHAN_EXBPM = 8;
constexpr std::int32_t CHAN_STOP = 9;
constexpr std::int32_t CHAN_BGA3 = 10;

// Bomb keys 01 to 5K take that many 1/200 of the gauge; ZZ kills at once.
constexpr std::int32_t MAX_BOMB_DAMAGE_KEY = 200;
constexpr std::int32_t INSTANT_DEATH_KEY = MAXKEY - 1;

// Reserves an empty list in huge pages, which large lists fill with far fewer faults.
template <class T>
void reserve_large(std::vector<T>& list, std::size_t n) {
  QV_ASSERT(list.empty());
  list.reserve(n);
  util::advise_huge_pages(list.data(), list.capacity() * sizeof(T));
}

class Loader {
  using Entry = TimelineBuilder::Entry;

public:
  explicit Loader(util::IsaacRng& r) : r_(r) {
    bpmtab_.fill(DefaultBPM);
    stoptab_.fill(Duration::Seconds(0.0));
    blocks_.push_back(Block{});
    builder_.initbpm = DefaultBPM;
  }

  // The text the reader reads; it must outlive `finish`. Most of a chart is channel
  // lines of a few dozen bytes (the list grows past this guess when needed).
  void read_from(std::string_view input) {
    input_ = input;
    reserve_large(lines_, input.size() / 32);
  }

  bool on_command(const BmsCommand& cmd) {
    QV_ASSERT(!blocks_.empty());
    if (!control(cmd) && !blocks_.back().inactive()) apply(cmd);
    return true;
  }

  Bms finish() && {
    add_channel_objects();
    Bms bms;
    bms.meta = std::move(meta_);
    bms.timeline = std::move(builder_).build();
    return bms;
  }

private:
  // The block machine. Returns false for commands that are not block commands.
  bool control(const BmsCommand& cmd) {
    if (const auto* c = std::get_if<BmsRandom>(&cmd)) {
      const bool active = !blocks_.back().inactive();
      std::optional<std::int32_t> value;
      if (c->value > 0 && active) value = r_.gen_range(1, c->value);
      blocks_.push_back(Block{value, BlockState::Outside, !active});
    } else if (const auto* c = std::get_if<BmsSetRandom>(&cmd)) {
      const bool active = !blocks_.back().inactive();
      std::optional<std::int32_t> value;
      if (c->value > 0) value = c->value;
      blocks_.push_back(Block{value, BlockState::Outside, !active});
    } else if (std::holds_alternative<BmsEndRandom>(cmd)) {
      if (blocks_.size() >= 2) {
        if (!branches_.empty() && branches_.back() == blocks_.size() - 1) branches_.pop_back();
        blocks_.pop_back();
      }
    } else if (const auto* c = std::get_if<BmsIf>(&cmd)) {
      const Block& top = blocks_.back();
      if (top.state != BlockState::NoFurther) set_top_state(test(top, c->value));
    } else if (const auto* c = std::get_if<BmsElseIf>(&cmd)) {
      const Block& top = blocks_.back();
      set_top_state(top.state == BlockState::Ignore ? test(top, c->value) : BlockState::NoFurther);
    } else if (std::holds_alternative<BmsElse>(cmd)) {
      set_top_state(blocks_.back().state == BlockState::Ignore ? BlockState::Process
                                                                : BlockState::NoFurther);
    } else if (std::holds_alternative<BmsEndIf>(cmd)) {
      // The innermost block with an open branch; blocks opened inside that branch and
      // left open are closed with it.
      if (!branches_.empty()) {
        const std::size_t at = branches_.back();
        branches_.pop_back();
        blocks_.resize(at + 1);
        blocks_[at].state = BlockState::Outside;
      }
    } else {
      return false;
    }
    return true;
  }

  static BlockState test(const Block& block, std::int32_t v) noexcept {
    return v > 0 && block.value == v ? BlockState::Process : BlockState::Ignore;
  }

  // `branches_` lists, bottom to top, the blocks whose state is not Outside, so #ENDIF
  // finds its block at once however deep the stack is. Only the top block changes its
  // state here, and it always has the highest index.
  void set_top_state(BlockState state) {
    Block& top = blocks_.back();
    const std::size_t at = blocks_.size() - 1;
    const bool was_open = top.state != BlockState::Outside;
    const bool is_open = state != BlockState::Outside;
    if (!was_open && is_open) branches_.push_back(at);
    if (was_open && !is_open) branches_.pop_back();
    top.state = state;
  }

  void apply(const BmsCommand& cmd) {
    std::visit([this](const auto& c) { apply_one(c); }, static_cast<const BmsCommandVariant&>(cmd));
  }

  void apply_one(const BmsTitle& c) { meta_.title.emplace(c.text); }
  void apply_one(const BmsGenre& c) { meta_.genre.emplace(c.text); }
  void apply_one(const BmsArtist& c) { meta_.artist.emplace(c.text); }
  void apply_one(const BmsStageFile& c) { meta_.stagefile.emplace(c.text); }
  void apply_one(const BmsPathWAV& c) { meta_.basepath.emplace(c.text); }
  void apply_one(const BmsBPM& c) { builder_.initbpm = BPM{c.bpm}; }
  void apply_one(const BmsExBPM& c) { bpmtab_[index(c.key)] = BPM{c.bpm}; }
  void apply_one(const BmsPlayer& c) { meta_.player = c.value; }
  void apply_one(const BmsPlayLevel& c) { meta_.playlevel = c.value; }
  void apply_one(const BmsRank& c) { meta_.rank = c.value; }
  void apply_one(const BmsLNType& c) { lntype2_ = c.value == 2; }
  void apply_one(const BmsLNObj& c) { lnobj_ = c.key; }
  void apply_one(const BmsWAV& c) { meta_.sndpath[index(c.key)].emplace(c.path); }
  void apply_one(const BmsBMP& c) { meta_.imgpath[index(c.key)].emplace(c.path); }
  void apply_one(const BmsBGA& c) { meta_.blitcmd.push_back(c.blit); }
  void apply_one(const BmsStop& c) { stoptab_[index(c.key)] = c.duration; }
  // Placed with the channel objects (see add_channel_objects), as if added right away.
  void apply_one(const BmsStp& c) { stps_.push_back(Entry{c.pos, Stop{c.duration}}); }
  void apply_one(const BmsShorten& c) {
    if (!(c.factor > 0.0)) return; // zero, negative and NaN factors are ignored
    if (factors_.size() < std::size_t{c.measure} + 1) factors_.resize(std::size_t{c.measure} + 1, 1.0);
    factors_[c.measure] = c.factor;
  }
  void apply_one(const BmsData& c) {
    std::string_view data = c.data;
    if (!within(data, input_)) data = copies_.emplace_back(data); // the reader's copy of the line
    lines_.push_back(DataLine{c.measure, c.chan, data});
    count_objects(c.chan, data);
  }
  // Every other command means nothing to the loaded chart.
  template <class C>
  void apply_one(const C&) {}

  static std::size_t index(Key key) {
    QV_ASSERT(key.is_valid());
    return static_cast<std::size_t>(key.value);
  }

  // How many objects a line can make at most, counted as the line is collected, while its
  // data is fresh in the cache: the builder then reserves room for the objects that will
  // be made, not for every pair (a chart of 00 pairs makes none).
  void count_objects(Key chan, std::string_view data) {
    switch (chan.value) {
    case CHAN_BPM:
      objects_ += count_pairs(line_chars(data), [](unsigned key) { return key < 16 * 36 && key % 36 < 16; });
      return;
    case CHAN_POORBGA: {
      const std::size_t n = count_object_pairs(data).objects;
      objects_ += n;
      poorbga_ += n;
      return;
    }
    case CHAN_STOP: {
      const std::size_t n = count_object_pairs(data).objects;
      objects_ += n;
      stops_ += n;
      return;
    }
    case CHAN_BGM: case CHAN_BGA1: case CHAN_BGA2: case CHAN_EXBPM: case CHAN_BGA3:
      objects_ += count_object_pairs(data).objects;
      return;
    default: break;
    }
    switch (chan.value / 36) {
    case 1: case 2: case 3: case 4:
      objects_ += count_object_pairs(data).objects;
      return;
    case 5: case 6: {
      // A long note of the second type is one run of pairs: two objects however long.
      const PairCount n = count_object_pairs(data, true);
      lnpairs_ += n.objects;
      lnruns_ += n.runs;
      return;
    }
    case 13: case 14:
      objects_ += count_pairs(line_chars(data), [](unsigned key) {
        return key <= MAX_BOMB_DAMAGE_KEY || key == INSTANT_DEATH_KEY;
      });
      return;
    default: return;
    }
  }

  // The pairs of two digits other than 00 whose key `keep` accepts, over the characters
  // of a line (see line_chars), as decode_pairs reads them.
  template <class Keep>
  static std::size_t count_pairs(std::string_view chars, Keep keep) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < chars.size(); i += 2) {
      const auto d1 = static_cast<unsigned>(digit_value(chars[i]) & 0xff);
      const auto d2 = static_cast<unsigned>(digit_value(chars[i + 1]) & 0xff);
      const unsigned key = d1 * 36 + d2;
      count += (d1 < 36) & (d2 < 36) & (key != 0) && keep(key);
    }
    return count;
  }

  PairCount count_object_pairs(std::string_view data, bool runs = false) {
    if (const auto n = count_key_pairs(data, runs)) return *n;
    return *count_key_pairs(line_chars(data), runs);
  }

  // The channel data step: the collected lines become objects, then the end-of-chart
  // objects follow.
  //
  // Objects reach the builder measure by measure, each measure's objects sorted the way
  // the builder sorts them, with bar lines, the closing ends of long notes, the default
  // poor image and the #STP stops merged in where the builder's stable sort would put
  // them. The builder then finds its input in order and skips its own sort. The result
  // is the same as adding everything in the plain order (stops, data, poor image,
  // closing ends, bar lines) because objects that tie on position and kind keep their
  // relative order; where a long note of the second type grows across a bar line the
  // input is out of order and the builder sorts it, with the same result.
  void add_channel_objects() {
    sort_lines();
    std::stable_sort(stps_.begin(), stps_.end(),
                     [](const Entry& a, const Entry& b) { return a.vpos < b.vpos; });
    const std::size_t endmeasure = lines_.empty() ? 1 : std::size_t{lines_.back().measure} + 1;
    if (factors_.size() < endmeasure + 1) factors_.resize(endmeasure + 1, 1.0);
    factors_[endmeasure] = 1.0;

    // The default poor image stands unless some channel-06 line adds an object. Every
    // object pair of a stop line is a stop: the builder makes room for their ends up front.
    const bool default_poorbga = poorbga_ == 0;
    const std::size_t nstops = stps_.size() + stops_;

    // The objects the lines can make at most, plus the end-of-chart objects: one
    // allocation, a little larger than needed only where #LNOBJ ends follow no note.
    const std::size_t lnobjects = lntype2_ ? 2 * lnruns_ : lnpairs_;
    builder_.reserve(objects_ + lnobjects + stps_.size() + 2 * factors_.size() + NLANES + 1, nstops);
    std::size_t next_line = 0;
    std::size_t next_stp = 0;
    double previous = 1.0;
    for (std::size_t m = 0; m < factors_.size(); ++m) {
      const auto at = static_cast<double>(m);
      builder_.add(at, MeasureBar{});
      if (factors_[m] != previous) builder_.add(at, SetMeasureFactor{factors_[m]});
      previous = factors_[m];
      if (m == endmeasure && !lntype2_) {
        for (unsigned lane = 0; lane < NLANES; ++lane) {
          if (pending_[lane]) builder_.add(at, LNDone{Lane{lane}, std::nullopt});
        }
      }

      batch_base_ = builder_.size();
      measure_ = at;
      for (; next_stp < stps_.size() && stps_[next_stp].vpos < at + 1.0; ++next_stp) {
        note_den(OFF_GRID.den);
        emit(stps_[next_stp].vpos, OFF_GRID, stps_[next_stp].data);
      }
      for (; next_line < lines_.size() && lines_[next_line].measure == m; ++next_line) {
        // Sorted lines lie all over the text: ask for the data a few lines ahead early.
        if (next_line + 4 < lines_.size()) __builtin_prefetch(lines_[next_line + 4].data.data());
        add_line(lines_[next_line]);
      }
      if (m == 0 && default_poorbga) {
        emit(0.0, GridPos{0, 1}, SetBGA{BGALayer::PoorBGA, ImageRef{Key{0}}});
      }
      flush_batch();
    }
    for (; next_stp < stps_.size(); ++next_stp) builder_.add(stps_[next_stp].vpos, stps_[next_stp].data);
    builder_.set_end(static_cast<double>(endmeasure + 1));
  }

  // Stable, by measure then channel: two counting passes, by channel and then by
  // measure (below 1000 from the reader; anything larger takes the general sort).
  void sort_lines() {
    std::size_t measures = 0;
    for (const DataLine& line : lines_) measures = std::max(measures, std::size_t{line.measure} + 1);
    if (measures > 4 * lines_.size() + 4096) {
      std::stable_sort(lines_.begin(), lines_.end(), data_line_less);
      return;
    }
    std::vector<DataLine> by_chan;
    reserve_large(by_chan, lines_.size());
    by_chan.resize(lines_.size());
    counting_pass(lines_, by_chan, MAXKEY, [](const DataLine& l) { return std::size_t(l.chan.value); });
    counting_pass(by_chan, lines_, measures, [](const DataLine& l) { return std::size_t{l.measure}; });
  }

  template <class F>
  static void counting_pass(const std::vector<DataLine>& from, std::vector<DataLine>& to,
                            std::size_t buckets, F&& key) {
    std::vector<std::size_t> start(buckets + 1, 0);
    for (const DataLine& line : from) ++start[key(line) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
    for (const DataLine& line : from) to[start[key(line)]++] = line;
  }

  // Pairs are counted in characters, not bytes. Only ASCII characters can be digits, so
  // a line with other characters is reduced to one ASCII byte per character (in `chars_`).
  std::string_view line_chars(std::string_view data) {
    if (util::is_ascii(data)) return data;
    chars_.clear();
    for (char c : data) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) chars_.push_back(c);
      else if (b >= 0xC0) chars_.push_back('\x7f'); // a lead byte: one character, no digit
      // continuation bytes belong to the character before them
    }
    return chars_;
  }

  // Lines are decoded this many characters at a time, so that the pairs of one piece,
  // not of the longest line, are all the loader holds.
  static constexpr std::size_t PIECE_CHARS = 8192;

  // The pairs among the characters [begin, end) that name an object go to `pairs_`, each
  // with the index of its first character in the line.
  void decode_pairs(std::string_view chars, std::size_t begin, std::size_t end) {
    QV_ASSERT(end - begin <= PIECE_CHARS && (end - begin) % 2 == 0);
    if (pair_buffer_.empty()) pair_buffer_.resize(PIECE_CHARS / 2);
    std::size_t count = 0;
    // Without branches on the characters: most pairs are 00 or keys in no order.
    for (std::size_t i = begin; i < end; i += 2) {
      const auto d1 = static_cast<unsigned>(digit_value(chars[i]) & 0xff);
      const auto d2 = static_cast<unsigned>(digit_value(chars[i + 1]) & 0xff);
      const unsigned key = d1 * 36 + d2;
      pair_buffer_[count] = Pair{i, static_cast<std::int32_t>(key)};
      count += static_cast<std::size_t>((d1 < 36) & (d2 < 36) & (key != 0));
    }
    pairs_ = std::span<const Pair>(pair_buffer_.data(), count);
  }

  // n, the number of characters rounded down to even, puts the pair at i at measure + i / n.
  void add_line(const DataLine& line) {
    const std::string_view chars = line_chars(line.data);
    const std::size_t n = chars.size() & ~std::size_t{1};
    for (std::size_t begin = 0; begin < n; begin += PIECE_CHARS) {
      decode_pairs(chars, begin, std::min(n, begin + PIECE_CHARS));
      if (!pairs_.empty()) add_pairs(line.chan, n);
    }
  }

  // The objects of the pairs in `pairs_`.
  void add_pairs(Key chan, std::size_t n) {
    note_den(n);
    const auto at = [n](const Pair& p) { return GridPos{p.i, n}; };
    switch (chan.value) {
    case CHAN_BGM:
      for (const Pair& p : pairs_) emit(at(p), BGM{SoundRef{Key{p.key}}});
      return;
    case CHAN_BPM:
      for (const Pair& p : pairs_) {
        if (const auto h = Key{p.key}.to_hex()) emit(at(p), SetBPM{BPM{static_cast<double>(*h)}});
      }
      return;
    case CHAN_BGA1: add_images(BGALayer::Layer1, n); return;
    case CHAN_POORBGA: add_images(BGALayer::PoorBGA, n); return;
    case CHAN_BGA2: add_images(BGALayer::Layer2, n); return;
    case CHAN_BGA3: add_images(BGALayer::Layer3, n); return;
    case CHAN_EXBPM:
      for (const Pair& p : pairs_) emit(at(p), SetBPM{bpmtab_[index(Key{p.key})]});
      return;
    case CHAN_STOP:
      for (const Pair& p : pairs_) emit(at(p), Stop{stoptab_[index(Key{p.key})]});
      return;
    default: break;
    }
    switch (chan.value / 36) {
    case 1: case 2: {
      const Lane lane = chan.to_lane();
      for (const Pair& p : pairs_) add_visible(lane, SoundRef{Key{p.key}}, at(p));
      return;
    }
    case 3: case 4: {
      const Lane lane = chan.to_lane();
      for (const Pair& p : pairs_) emit(at(p), Invisible{lane, SoundRef{Key{p.key}}});
      return;
    }
    case 5: case 6: {
      const Lane lane = chan.to_lane();
      for (const Pair& p : pairs_) add_longnote(lane, SoundRef{Key{p.key}}, at(p), GridPos{p.i + 2, n});
      return;
    }
    case 13: case 14: {
      const Lane lane = chan.to_lane();
      for (const Pair& p : pairs_) add_bomb(lane, Key{p.key}, at(p));
      return;
    }
    default: return;
    }
  }

  void add_images(BGALayer layer, std::size_t n) {
    for (const Pair& p : pairs_) emit(GridPos{p.i, n}, SetBGA{layer, ImageRef{Key{p.key}}});
  }

  // Objects of the measure being decoded go to `batch_` first. An object is named by an
  // id: below `batch_base_` it is the builder's index, from there on the batch's.
  //
  // Pairs lie at measure + i / n, so a measure's positions are fractions whose
  // denominators have a small common multiple L in real charts (192, 64...); then the
  // batch is ordered by counting on the grid of L + 1 slots. For L up to 2^20 and
  // measures below 1024 (the reader gives at most 999), equal fractions give equal
  // positions and distinct ones distinct positions in the same order, so the grid order
  // is the position order.
  struct GridPos {
    std::size_t num, den; // den 0: not on the grid (#STP)
  };
  static constexpr GridPos OFF_GRID{0, 0};
  struct Placing {
    GridPos at;
    std::size_t rank;
  };
  static constexpr std::size_t GRID_LIMIT = std::size_t{1} << 20;

  double pos_of(GridPos at) const noexcept {
    return measure_ + static_cast<double>(at.num) / static_cast<double>(at.den);
  }

  // The object is made in its place in the batch: built on the stack and copied, it
  // would be read back wide right after its narrow stores.
  template <class T>
  [[gnu::always_inline]] std::size_t emit(double vpos, GridPos at, const T& object) {
    Entry& entry = batch_.emplace_back();
    entry.vpos = vpos;
    if constexpr (std::is_same_v<T, ObjData>) {
      entry.data = object;
    } else {
      entry.data.template emplace<T>(object);
    }
    grid_.push_back(Placing{at, rank(entry.data)});
    return batch_base_ + batch_.size() - 1;
  }
  // Every denominator of the batch passes here first (once per line, not per pair).
  void note_den(std::size_t den) {
    if (grid_lcm_ == 0 || (den != 0 && grid_lcm_ % den == 0)) return;
    const std::size_t g = den == 0 ? 1 : std::gcd(grid_lcm_, den);
    if (den == 0 || grid_lcm_ / g > GRID_LIMIT / den) {
      grid_lcm_ = 0; // off the grid: sort instead
    } else {
      grid_lcm_ = grid_lcm_ / g * den;
    }
  }
  template <class T>
  [[gnu::always_inline]] std::size_t emit(GridPos at, const T& object) {
    return emit(pos_of(at), at, object);
  }

  template <class F>
  void change(std::size_t id, F&& f) {
    QV_ASSERT(id < batch_base_ + batch_.size());
    if (id >= batch_base_) {
      Entry& e = batch_[id - batch_base_];
      e = f(std::as_const(e));
    } else {
      builder_.mutate(Mark{id}, std::forward<F>(f));
    }
  }

  // Where the builder puts objects at one position: what matters here is only that
  // this orders the batch as the builder will; were it wrong, the builder would sort.
  static std::size_t rank(const ObjData& data) noexcept {
    return data.is_setbpm() ? 1 : data.is_stop() ? 2 : 0;
  }

  void flush_batch() {
    const std::size_t n = batch_.size();
    order_.resize(n);
    const std::size_t slots = grid_lcm_ == 0 || measure_ >= 1024.0 ? 0 : (grid_lcm_ + 1) * 3;
    bool in_order = true; // a measure of one line, say
    for (std::size_t i = 1; i < n && in_order; ++i) {
      const double a = batch_[i - 1].vpos, b = batch_[i].vpos;
      in_order = a < b || (a == b && grid_[i - 1].rank <= grid_[i].rank);
    }
    if (in_order) {
      std::iota(order_.begin(), order_.end(), std::size_t{0});
    } else if (slots != 0 && slots <= 4 * n + 4096) {
      // Counting sort by (slot, rank); stable, so ties keep the order of the chart.
      counts_.assign(slots + 1, 0);
      bucket_.resize(n);
      std::size_t den = 0, scale = 0; // a line's pairs share their denominator
      for (std::size_t i = 0; i < n; ++i) {
        const auto [at, r] = grid_[i];
        if (at.den != den) {
          den = at.den;
          scale = grid_lcm_ / den;
        }
        bucket_[i] = at.num * scale * 3 + r;
        ++counts_[bucket_[i] + 1];
      }
      for (std::size_t b = 1; b <= slots; ++b) counts_[b] += counts_[b - 1];
      for (std::size_t i = 0; i < n; ++i) order_[counts_[bucket_[i]]++] = i;
    } else {
      keys_.resize(n);
      for (std::size_t i = 0; i < n; ++i) keys_[i] = SortKey{batch_[i].vpos, grid_[i].rank, i};
      std::sort(keys_.begin(), keys_.end()); // the index makes keys unique: a stable order
      for (std::size_t j = 0; j < n; ++j) order_[j] = keys_[j].index;
    }
    placed_.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = order_[j];
      placed_[i] = builder_.size();
      builder_.add(batch_[i].vpos, batch_[i].data);
    }
    for (auto* marks : {&last_visible_, &pending_}) {
      for (auto& id : *marks) {
        if (id && *id >= batch_base_) id = placed_[*id - batch_base_];
      }
    }
    batch_.clear();
    grid_.clear();
    grid_lcm_ = 1;
    batch_base_ = builder_.size();
  }

  void add_visible(Lane lane, SoundRef sound, GridPos pos) {
    auto& last = last_visible_[lane.value];
    if (lnobj_ && *lnobj_ == sound.key) {
      // #LNOBJ: this pair ends a long note that began at the lane's last visible note.
      if (!last) return;
      change(*last, [](const Entry& e) { return Entry{e.vpos, e.data.to_lnstart()}; });
      emit(pos, LNDone{lane, sound});
      last.reset();
      return;
    }
    last = emit(pos, Visible{lane, sound});
  }

  void add_longnote(Lane lane, SoundRef sound, GridPos at, GridPos after) {
    auto& pending = pending_[lane.value];
    if (!lntype2_) {
      // Starts and ends alternate on each lane.
      if (!pending) {
        pending = emit(at, LNStart{lane, sound});
      } else {
        pending.reset();
        emit(at, LNDone{lane, sound});
      }
      return;
    }
    const double pos = pos_of(at);
    const double next = pos_of(after);
    // Every pair is part of a long note; a pair right where the lane's last long note
    // ends grows it (exact equality: measure + n / n is the next measure's first position).
    if (pending && pending_end_[lane.value] == pos) {
      change(*pending, [next](const Entry& e) { return Entry{next, e.data}; });
      if (*pending >= batch_base_) grid_[*pending - batch_base_].at = after;
      pending_end_[lane.value] = next;
      return;
    }
    emit(pos, at, LNStart{lane, sound});
    pending = emit(next, after, LNDone{lane, sound});
    pending_end_[lane.value] = next;
  }

  void add_bomb(Lane lane, Key key, GridPos pos) {
    const SoundRef silent{Key{0}};
    if (key.value >= 1 && key.value <= MAX_BOMB_DAMAGE_KEY) {
      const double fraction = static_cast<double>(key.value) / MAX_BOMB_DAMAGE_KEY;
      emit(pos, Bomb{lane, silent, Damage::GaugeDamage(fraction)});
    } else if (key.value == INSTANT_DEATH_KEY) {
      emit(pos, Bomb{lane, silent, Damage::InstantDeath()});
    }
  }

  util::IsaacRng& r_;
  BmsMeta meta_;
  std::array<BPM, MAXKEY> bpmtab_;
  std::array<Duration, MAXKEY> stoptab_;
  std::vector<double> factors_; // by measure
  std::vector<DataLine> lines_;
  std::string_view input_;
  std::deque<std::string> copies_; // line data that the reader did not take from `input_`
  // Bounds on the objects of the collected lines (see count_objects).
  std::size_t objects_ = 0;  // of every channel but the long-note ones
  std::size_t poorbga_ = 0;  // of channel 06
  std::size_t stops_ = 0;    // of channel 09
  std::size_t lnpairs_ = 0;  // long-note pairs
  std::size_t lnruns_ = 0;   // and runs of them
  std::optional<Key> lnobj_;
  bool lntype2_ = false;
  std::vector<Block> blocks_; // never empty: the root block stays
  std::vector<std::size_t> branches_;
  TimelineBuilder builder_;

  std::vector<Entry> stps_; // #STP stops, in file order until sorted

  // Channel data step.
  std::string chars_; // reused for lines with non-ASCII characters
  struct Pair {
    std::size_t i;    // index of the first character
    std::int32_t key; // never 00
  };
  std::vector<Pair> pair_buffer_; // room for one piece
  std::span<const Pair> pairs_;   // those of the line being decoded
  std::vector<Entry> batch_;
  std::size_t batch_base_ = 0;
  double measure_ = 0.0; // of the batch
  std::vector<Placing> grid_;
  std::size_t grid_lcm_ = 1; // of the batch's denominators; 0 when off the grid
  std::vector<std::size_t> order_;
  std::vector<std::size_t> counts_;
  std::vector<std::size_t> bucket_;
  struct SortKey {
    double vpos;
    std::size_t rank;
    std::size_t index;
    friend constexpr bool operator<(const SortKey& a, const SortKey& b) noexcept {
      return a.vpos != b.vpos ? a.vpos < b.vpos : a.rank != b.rank ? a.rank < b.rank : a.index < b.index;
    }
  };
  std::vector<SortKey> keys_;
  std::vector<std::size_t> placed_;
  // The lane's last visible note not yet turned into a long-note start, and its pending
  // long note (first type: the open LNStart; second type: the latest LNDone), as ids.
  std::array<std::optional<std::size_t>, NLANES> last_visible_{};
  std::array<std::optional<std::size_t>, NLANES> pending_{};
  std::array<double, NLANES> pending_end_{}; // second type: where the pending LNDone lies
};

} // namespace

util::Result<Bms> load_bms_from_reader(ByteStream& reader, util::IsaacRng& r,
                                       const BmsDiagFn& diag) try {
  QV_TRY(input, read_all(reader));
  Loader loader(r);
  loader.read_from(input);
  (void)each_bms_command(input.view(), diag, [&loader](const BmsCommand& cmd) {
    return loader.on_command(cmd);
  });
  return std::move(loader).finish();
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
