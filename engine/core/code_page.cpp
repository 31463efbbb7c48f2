/*
 * Guesses which legacy code page raw names were written in, by decoding them in each candidate and
 * scoring how plausible the text looks. ChooseCodePage drives this: CodePageReader turns a name
 * into UTF-8, ScoreName sorts its characters into kinds and hands runs of letters to ScoreWord,
 * and the results add up per page until one page wins clearly or CP437 stands. Names, converters
 * and sums are all indexed by the numeric value of CodePage. The character tables are built once,
 * on first use, and only read afterwards. ParseNameEncoding takes a separate path that matches a
 * user's text against names and aliases, with no scoring.
 */
#include "code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "name_decoding.h"

namespace engine {
namespace {

struct PageName {
    CodePage page;
    const char* name;  // ours, and iconv's
};
// Must stay in the order of the CodePage enum, not that of kCodePages, since CodePageName indexes
// it by Slot.
constexpr PageName kPageNames[] = {
    {CodePage::Cp437, "CP437"},   {CodePage::Cp850, "CP850"},   {CodePage::Cp852, "CP852"},
    {CodePage::Cp866, "CP866"},   {CodePage::Cp932, "CP932"},   {CodePage::Cp936, "CP936"},
    {CodePage::Cp949, "CP949"},   {CodePage::Cp950, "CP950"},   {CodePage::Cp1250, "CP1250"},
    {CodePage::Cp1251, "CP1251"}, {CodePage::Cp1252, "CP1252"}, {CodePage::Koi8R, "KOI8-R"},
};

// Other names users know the code pages by.
struct Alias {
    const char* name;
    CodePage page;
};
// Compared with text already in upper case, so an entry holding a lower-case letter would never
// match.
constexpr Alias kAliases[] = {
    {"SHIFT_JIS", CodePage::Cp932},   {"SHIFT-JIS", CodePage::Cp932}, {"SJIS", CodePage::Cp932},
    {"WINDOWS-31J", CodePage::Cp932}, {"GBK", CodePage::Cp936},       {"GB2312", CodePage::Cp936},
    {"UHC", CodePage::Cp949},         {"EUC-KR", CodePage::Cp949},    {"BIG5", CodePage::Cp950},
    {"BIG-5", CodePage::Cp950},       {"KOI8R", CodePage::Koi8R},
};

// Relies on the enum counting up from 0 without gaps; arrays indexed by it have one place per code
// page.
std::size_t Slot(CodePage page) { return static_cast<std::size_t>(page); }

// Changes ASCII letters only and ignores the locale, so the same text matches on every system.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// ---- scoring ------------------------------------------------------------------

// Characters common in names of each script. Each character's weight says how
// much it speaks for the code page that read it.
constexpr char kCommonHan[] =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可"
    "她里后小么心多天而能好"
    "都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分"
    "将外但身些与高意进把法此"
    "实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门"
    "相次东政海口使教西再平真"
    "听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张"
    "活难神数件安表原车白应路"
    "期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它许八"
    "特觉望直服毛林题建南度统"
    "色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花快条院变联言权往展该领传"
    "近留红治决周保达办运武半"
    "候七必城父强步完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持"
    "取设始版双历越史商千片容"
    "研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造落视济"
    "喜离虽坏兴切布价乐低选压"
    "修图拉准企试注料验档案照旅游课绩说明项简夹录份稿格软序复制频歌曲练习终订附协申请纪要册南教"
    "這來國個說們為會著過學對裡後麼發無開見經頭從動兩長樣現將與進實點種聲話兒問機給幾業間電門東聽氣"
    "關內卻軍產萬體別處總場"
    "師書員華報馬張難數車應親界務記邊風戰許覺題統請愛讓認論義術結連遠資隊帶條變聯權該領傳紅決達辦運"
    "強區轉眾輕語滿寫識極黃"
    "臉錢黨設雙歷廣議單據導網專誰讀飛觀爭組視濟離雖壞興價樂選壓圖準試驗檔遊課績說項簡夾錄軟複製練習"
    "終訂協請紀冊灣臺畫歷"
    "写真仕様書最新版議事録資料覧音楽京都東阪見積請求領収契約申込届案内説明報告会議計画変更";
constexpr char kCommonHangul[] =
    "이의다는에고하기가서을를로지사한대자정리도수어나보일구시인아전스부주제해요게문상화으장공세우트"
    "여성동면마소조회신원관국경"
    "파비계라표료결과모진선음연위명발생개학업분영용무방내식만실유물적것들중교거년월날때말안없있했되"
    "된될할함및또더그저새폴행"
    "울력약최종악노래바차카타호후흐히은운움육응익일임입잇작잔잘잠재절점접족존좌죽준즉증직질집참창찾"
    "책처천철첫청체초총추축"
    "출충취치친칠컴코크큰클키탈태택터테토통투특티팀판팔패페편평포폰품프플피필합항핵향허현형혹홈확환"
    "활황효훈휴흑희힘김박강"
    "윤임오권안송류홍양손배백남심곽민엄채함변염석설길왕금옥맹탁예봉복목두감범곡빈미견록영";
// Russian letters by how often they are written: common, less so, rare.
constexpr char kRussianCommon[] = "оеаинтсрвлкмдпу";
// A letter from а to я that is in neither this string nor kRussianCommon counts as rare, and
// ScoreWord takes half a point for it.
constexpr char kRussianMedium[] = "яыьгзбчйхж";
constexpr char kRussianVowels[] = "аеёиоуыэюя";
// Accented Latin letters of the European languages.
constexpr char kCommonAccented[] =
    "áàâäãåæçéèêëíìîïñóòôöõøœúùûüýÿßąćęłńśźżčďěňřšťůžőűăâîșțğışÁÀÂÄÃÅÆÇÉÈÊËÍÌÎÏÑÓÒÔÖÕØŒÚÙÛÜÝ"
    "ĄĆĘŁŃŚŹŻČĎĚŇŘŠŤŮŽŐŰĂȘȚĞİŞ";
// Symbols that names hold as they are.
constexpr char kNameSymbols[] = "«»№–—‘’“”©®°½¼£¥¢€·¿¡ªº±≥≤÷≈∞√²³¹ⁿµ≡∩∙\u00a0";

// The code points of UTF-8 `text`, sorted (for the tables above).
std::vector<char32_t> CodePoints(std::string_view text, bool sorted);

// Decodes the character at `at` and moves `at` past it; `at` must be below the size. The lead byte
// gives the number of bytes that follow, and the mask keeps its payload bits: "中" is E4 B8 AD, so
// 4, then 0x138, then 0x4E2D. Text cut off inside a character ends the loop early instead of
// reading past the end. Malformed UTF-8 is not detected.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto c = static_cast<unsigned char>(text[at++]);
    if (c < 0x80) return c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t code = c & (0x3F >> more);
    while (more-- > 0 && at < text.size())
        code = code << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
    return code;
}

// Sorting is for tables that In searches. ScoreName asks for text order, because it looks at
// neighbouring characters.
std::vector<char32_t> CodePoints(std::string_view text, bool sorted) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) out.push_back(NextCodePoint(text, at));
    if (sorted) std::sort(out.begin(), out.end());
    return out;
}

// Each set is sorted, as In needs. Characters that occur twice in a source string stay twice,
// which does not disturb a binary search.
struct Tables {
    std::vector<char32_t> han = CodePoints(kCommonHan, true),
                          hangul = CodePoints(kCommonHangul, true),
                          russianCommon = CodePoints(kRussianCommon, true),
                          russianMedium = CodePoints(kRussianMedium, true),
                          russianVowels = CodePoints(kRussianVowels, true),
                          accented = CodePoints(kCommonAccented, true),
                          symbols = CodePoints(kNameSymbols, true);
};

// A local static is initialised once even when several threads arrive together, and nothing
// changes it later.
const Tables& TheTables() {
    static const Tables tables;
    return tables;
}

bool In(const std::vector<char32_t>& set, char32_t c) {
    return std::binary_search(set.begin(), set.end(), c);
}

// The groups that scoring tells apart. The first letter kinds form words for ScoreWord; the rest
// are scored one character at a time in ScoreName, where Ascii, CjkPunctuation and Symbol count
// neither way.
enum class Kind {
    AsciiLetter,
    Ascii,
    Cyrillic,
    Latin,
    Greek,
    Han,
    Hangul,
    Kana,
    HalfKana,
    CjkPunctuation,
    Box,
    Symbol,
    Control,
    Other
};

// The tests run in order and the symbol table comes last, so a character in one of the ranges
// never reaches it. The signs × (0xD7) and ÷ (0xF7) sit among the Latin letters and are kept out:
// ÷ is found in the table and becomes Symbol, × ends as Other.
Kind KindOf(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? Kind::AsciiLetter : Kind::Ascii;
    if (c < 0xA0) return Kind::Control;
    if (c >= 0x400 && c <= 0x4FF) return Kind::Cyrillic;
    if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) return Kind::Latin;
    if (c >= 0x370 && c <= 0x3FF) return Kind::Greek;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0xF900 && c <= 0xFAFF))
        return Kind::Han;
    if (c >= 0xAC00 && c <= 0xD7A3) return Kind::Hangul;
    if (c >= 0x3040 && c <= 0x30FF) return Kind::Kana;
    if (c >= 0xFF61 && c <= 0xFF9F) return Kind::HalfKana;
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF60)) return Kind::CjkPunctuation;
    if (c >= 0x2500 && c <= 0x25FF) return Kind::Box;
    if (In(TheTables().symbols, c)) return Kind::Symbol;
    return Kind::Other;
}

bool IsLetter(Kind kind) {
    return kind == Kind::AsciiLetter || kind == Kind::Cyrillic || kind == Kind::Latin ||
           kind == Kind::Greek;
}

// From 0x100 to 0x17E capitals and small letters alternate, but which of them is even changes
// between blocks: Ā is 0x100, while Ł is 0x141 and Ž is 0x17D. Letters outside these ranges, such
// as Ș (0x218), are neither upper nor lower here, so the case rules pass over them.
bool IsUpper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    if (c >= 0xC0 && c <= 0xDE) return c != 0xD7;
    if (c >= 0x100 && c <= 0x137) return c % 2 == 0;
    if (c >= 0x139 && c <= 0x148) return c % 2 == 1;
    if (c >= 0x14A && c <= 0x177) return c % 2 == 0;
    if (c >= 0x178 && c <= 0x17E) return c == 0x178 || c % 2 == 1;
    if (c >= 0x391 && c <= 0x3A9) return true;
    return c >= 0x400 && c <= 0x42F;
}

bool IsLower(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    if (c >= 0xDF && c <= 0xFF) return c != 0xF7;
    if (c >= 0x100 && c <= 0x17F) return !IsUpper(c);
    if (c >= 0x3B1 && c <= 0x3C9) return true;
    return c >= 0x430 && c <= 0x45F;
}

// The two capital blocks lie at different distances from their small letters: А (0x410) becomes
// 0x430, Ё (0x401) becomes 0x451. Anything else comes back unchanged.
char32_t LowerCyrillic(char32_t c) {
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// How much a word of letters (Latin, Cyrillic, Greek) speaks for the code page
// that read it: letters of one alphabet, Russian letters by how common they are,
// accented letters among plain ones, and case as words have it.
double ScoreWord(const std::vector<char32_t>& word, const std::vector<Kind>& kinds) {
    const Tables& tables = TheTables();
    bool ascii = false, cyrillic = false, latin = false, greek = false, vowel = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        ascii |= kinds[i] == Kind::AsciiLetter;
        cyrillic |= kinds[i] == Kind::Cyrillic;
        latin |= kinds[i] == Kind::Latin;
        greek |= kinds[i] == Kind::Greek;
        vowel |= kinds[i] == Kind::Cyrillic && In(tables.russianVowels, LowerCyrillic(word[i]));
    }
    int accented = 0;
    // Plain and accented Latin letters belong together, so that pair is not mixed. Once a word is
    // mixed, each letter in it that is not ASCII costs 2.
    const bool mixed = (cyrillic && (ascii || latin || greek)) || (greek && (ascii || latin));
    double score = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char32_t c = word[i];
        switch (kinds[i]) {
            case Kind::AsciiLetter:
                break;
            case Kind::Greek:
                score -= mixed ? 2 : 0;
                break;
            case Kind::Cyrillic: {
                if (mixed) {
                    score -= 2;
                } else if (word.size() == 1) {
                    // a letter alone says little
                } else if (word.size() >= 3 && !vowel) {
                    // Three or more Cyrillic letters without a Russian vowel are unlikely to be a
                    // word, so every letter counts against the page, even the common ones.
                    score -= 1;
                } else {
                    const char32_t lower = LowerCyrillic(c);
                    score += In(tables.russianCommon, lower)    ? 1.5
                             : In(tables.russianMedium, lower)  ? 0.5
                             : lower >= 0x430 && lower <= 0x44F ? -0.5
                             : lower == 0x451                   ? 0.5
                                                                : -1;
                }
                break;
            }
            case Kind::Latin:
                if (mixed) score -= 2;
                // Past two in a word, accented letters speak for nothing: words of the
                // Latin alphabet hold few (a double-byte name read as CP437 holds many).
                else if (In(tables.accented, c) && ++accented <= 2) {
                    // In "café" the é stands beside a plain f and earns 2. With plain letters only
                    // further away, or in a word of one or two letters, it earns 1; a longer word
                    // without plain letters earns nothing.
                    const bool besidePlain =
                        (i > 0 && kinds[i - 1] == Kind::AsciiLetter) ||
                        (i + 1 < word.size() && kinds[i + 1] == Kind::AsciiLetter);
                    score += besidePlain ? 2 : ascii || word.size() <= 2 ? 1 : 0;
                }
                break;
            default:
                break;
        }
        // Small then capital is a sign of a wrong reading, but a plain ASCII capital is exempt, so
        // names such as "myFile" lose nothing.
        if (i >= 1 && kinds[i] != Kind::AsciiLetter && IsLower(word[i - 1]) && IsUpper(c))
            score -= 1;
        // Two capitals followed by a small letter cost 2, unless the last two are both ASCII:
        // "PDFs" is free.
        if (i >= 2 && IsUpper(word[i - 2]) && IsUpper(word[i - 1]) && IsLower(c) &&
            (kinds[i] != Kind::AsciiLetter || kinds[i - 1] != Kind::AsciiLetter))
            score -= 2;
        // Applies again for every further repeat: three equal letters cost 2, four cost 4.
        if (i >= 2 && kinds[i] != Kind::AsciiLetter && c == word[i - 1] && c == word[i - 2])
            score -= 2;
    }
    return score;
}

// Pages where runs of box characters are a normal reading, so ScoreName charges them neither for
// those characters nor for repeated bytes.
bool DrawsBoxes(CodePage page) {
    return page == CodePage::Cp437 || page == CodePage::Cp850 || page == CodePage::Cp852 ||
           page == CodePage::Cp866;
}

bool DoubleByte(CodePage page) {
    return page == CodePage::Cp932 || page == CodePage::Cp936 || page == CodePage::Cp949 ||
           page == CodePage::Cp950;
}

// How much `text`, read from `raw` in `page`, looks like a name of one script.
double ScoreName(std::string_view text, std::string_view raw, CodePage page) {
    const Tables& tables = TheTables();
    const std::vector<char32_t> points = CodePoints(text, false);
    std::vector<Kind> kinds(points.size());
    // Both counts must be complete before scoring starts, since the half-width kana rule compares
    // them over the whole name.
    std::size_t half = 0, nonAscii = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        kinds[i] = KindOf(points[i]);
        half += kinds[i] == Kind::HalfKana;
        nonAscii += points[i] >= 0x80;
    }
    double score = 0;
    std::vector<char32_t> word;
    std::vector<Kind> wordKinds;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        const Kind kind = kinds[i];
        if (IsLetter(kind)) {
            word.push_back(c);
            wordKinds.push_back(kind);
            // The word is scored at its last letter, which is found by looking one ahead, so a
            // word at the end of the name needs no extra step. Digits, spaces and punctuation end
            // a word.
            if (i + 1 < points.size() && IsLetter(kinds[i + 1])) continue;
            score += ScoreWord(word, wordKinds);
            word.clear();
            wordKinds.clear();
            continue;
        }
        // A character equal to the one before earns nothing, so a long run of one common character
        // cannot pile up points.
        const bool repeated = i > 0 && points[i - 1] == c;
        switch (kind) {
            // Korean names are written in Hangul; its code page holds Chinese characters too.
            case Kind::Han:
                score += repeated || !In(tables.han, c) ? 0 : page == CodePage::Cp949 ? 1 : 3;
                break;
            case Kind::Hangul:
                score += repeated ? 0 : In(tables.hangul, c) ? 3 : 0;
                break;
            // Chinese and Korean code pages hold the Japanese syllables too, unused in names.
            case Kind::Kana:
                score += repeated || page != CodePage::Cp932 ? 0 : 3;
                break;
            case Kind::HalfKana:
                // CP932 reads each single byte from A1 to DF as half-width kana, so bytes of other
                // code pages easily turn into them. They are accepted only when nothing else
                // outside ASCII is in the name.
                score += half == nonAscii ? 0 : -1;
                break;
            case Kind::Box:
                score += DrawsBoxes(page) ? 0 : -1;
                break;
            case Kind::Control:
                score -= 3;
                break;
            case Kind::Other:
                score -= 1;
                break;
            default:
                break;
        }
    }
    // Runs of one byte (a line of box drawing in CP437) read as letters or
    // characters elsewhere. A double-byte code page reads a character from two of
    // the same byte now and then ("中" is A4 A4 in Big5).
    if (!DrawsBoxes(page)) {
        const std::size_t shortest = DoubleByte(page) ? 4 : 3;
        for (std::size_t i = 0; i < raw.size();) {
            std::size_t end = i + 1;
            while (end < raw.size() && raw[end] == raw[i]) ++end;
            // Only bytes of 0x80 and up count, so "-----" costs nothing. Five bytes C4, a line in
            // CP437, cost CP1251 10 points.
            if (end - i >= shortest && static_cast<unsigned char>(raw[i]) >= 0x80)
                score -= 2.0 * static_cast<double>(end - i);
            i = end;
        }
    }
    return score;
}

// Past this many bytes of names the choice is made from those read so far.
constexpr std::size_t kChoiceBytes = 64u << 10;

}  // namespace

const char* CodePageName(CodePage page) { return kPageNames[Slot(page)].name; }

// Leaves `page` as it was when it returns false. Names are tried before aliases.
bool ParseNameEncoding(std::string_view text, std::optional<CodePage>& page) {
    const std::string upper = Upper(text);
    if (upper.empty() || upper == "AUTO") {
        page.reset();
        return true;
    }
    for (const PageName& known : kPageNames) {
        // Dropping the first two characters leaves the number: "CP1251" gives "1251", from which
        // the IBM and WINDOWS forms are built for comparison.
        const std::string_view name = known.name, number = name.substr(2);
        if (upper == name || upper == number || upper == "IBM" + std::string(number) ||
            upper == "WINDOWS-" + std::string(number)) {
            page = known.page;
            return true;
        }
    }
    for (const Alias& alias : kAliases) {
        if (upper == alias.name) {
            page = alias.page;
            return true;
        }
    }
    return false;
}

// An unopened slot holds a zero value rather than iconv's failure value of -1, so both tests are
// needed before closing.
CodePageReader::~CodePageReader() {
    for (std::size_t i = 0; i < m_converters.size(); ++i)
        if (m_opened[i] && m_converters[i] != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_converters[i]);
}

bool CodePageReader::Read(CodePage page, const unsigned char* bytes, std::size_t length,
                          std::string& out) {
    // CP437 does not go through iconv and never fails here, so the fallback page is readable
    // whatever converters the system has.
    if (page == CodePage::Cp437) {
        AssignCp437(out, bytes, length);
        return true;
    }
    const std::size_t slot = Slot(page);
    if (!m_opened[slot]) {
        m_converters[slot] = iconv_open("UTF-8", CodePageName(page));
        // Set even when iconv_open failed: the -1 stays in the slot, and later reads in this page
        // return false without trying to open it again.
        m_opened[slot] = true;
    }
    iconv_t converter = m_converters[slot];
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    // Returns the converter to its initial state, as an earlier name may have failed halfway.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    out.resize(length * 3 + 4);  // every code page's character takes at most 3 bytes of UTF-8
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = length, outLeft = out.size();
    char* to = out.data();
    // Bytes cut off inside a character also fail here, so a name ending in half of a pair counts
    // as unreadable.
    if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0)
        return false;
    // With no input, iconv writes out whatever the converter still holds; without this call a last
    // character could be lost.
    if (iconv(converter, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    // `outLeft` is the unused tail of the oversized buffer, so this cuts `out` to the bytes
    // written.
    out.resize(out.size() - outLeft);
    return true;
}

CodePage ChooseCodePage(const std::vector<std::string_view>& names, CodePageReader& reader) {
    std::array<double, kCodePages.size()> scores = {};
    std::size_t high = 0, read = 0;
    std::string text;
    for (const std::string_view name : names) {
        // Tested before each name, so the name that crosses the limit is still read whole. With no
        // names all sums stay 0 and CP437 is returned.
        if (read >= kChoiceBytes) break;
        read += name.size();
        std::size_t highHere = 0;
        for (const char c : name) highHere += static_cast<unsigned char>(c) >= 0x80;
        high += highHere;
        for (const CodePage page : kCodePages) {
            double& score = scores[Slot(page)];
            // A failed read costs 3 for each high byte: a name with four of them costs 12. A page
            // whose converter cannot be opened loses points the same way and so drops out.
            if (!reader.Read(page, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                             text))
                score -= 3.0 * static_cast<double>(highHere);
            else
                score += ScoreName(text, name, page);
        }
    }
    CodePage best = CodePage::Cp437;
    // The strict comparison keeps the earlier page of kCodePages on a tie.
    for (const CodePage page : kCodePages)
        if (scores[Slot(page)] > scores[Slot(best)]) best = page;
    const double lead = scores[Slot(best)] - scores[Slot(CodePage::Cp437)];
    // The best page must score above 0, not just be less bad than CP437, and the lead it needs
    // grows with the number of high bytes. "Мир" in CP1251 has three, so it needs 2.75; it scores
    // 4.5 against 0 for CP437's "╠Φ≡" and passes.
    if (best != CodePage::Cp437 && scores[Slot(best)] > 0 &&
        lead >= 2 + 0.25 * static_cast<double>(high))
        return best;
    return CodePage::Cp437;
}

}  // namespace engine
