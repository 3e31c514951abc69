// qv_fuzz_seeds FOLDER: writes the fuzz targets' seed corpora, FOLDER/<target>/<seed>, with the
// project's own writers (the default game folder's generator, the BMP, wave, mesh and JPEG
// writers) and the protocol texts the FTP tests use. Small inputs only: a short run goes through
// every seed. The control registry's seed is a registration written by qv_regctl.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"
#include "game/frontend/settings_file.h"
#include "game/online/vehicle_state.h"
#include "game/race/camera_file.h"
#include "game/race/track_path.h"
#include "imagectl/jpeg_binding.h"
#include "platform/draw/bmp.h"
#include "platform/rm/xfile.h"
#include "platform/sound/wav.h"
#include "platform/sys/user_settings.h"
#include "tools/gamegen/audio.h"
#include "tools/gamegen/default_data.h"
#include "tools/gamegen/folder.h"

namespace fs = std::filesystem;
using namespace std::literals;

namespace {

// Root of the corpora. main sets it before the first Put, and both overloads depend on that.
fs::path g_out;

// The stream opens in binary and truncates, so a second run into the same folder replaces a seed
// of the same name.
void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(g_out / target);
  std::ofstream(g_out / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies by the view's length, so NUL and 0xFF bytes inside a seed reach the file.
void Put(const std::string& target, const std::string& name, std::string_view text) {
  Put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Only s is lowered, so end must already be lower case. The cast is needed because tolower is
// undefined for a negative char.
bool EndsWithNoCase(const std::string& s, std::string_view end) {
  if (s.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) != end[i]) return false;
  return true;
}

// The top byte is 0xFF, then come a ramp across, a ramp down and x^y. At 13 by 7 the last pixel
// has 12*255/13 = 235, 6*255/7 = 218 and 12^6 = 10, which makes 0xFFEBDA0A.
qv::draw::Image TestPicture(int w, int h) {
  qv::draw::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.pixels[size_t(y) * size_t(w) + size_t(x)] =
          0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | uint32_t((x ^ y) & 0xFF);
  return img;
}

std::vector<uint8_t> TestJpeg(int w, int h, int quality) {
  // Rows are rounded up to a multiple of 4 bytes: width 16 stays at 48, width 17 goes from 51 to
  // 52 and its spare byte stays zero.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> bits(size_t(stride) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bits[size_t(y) * size_t(stride) + size_t(x) * 3];
      p[0] = uint8_t(x * 16);
      p[1] = uint8_t(y * 16);
      p[2] = uint8_t((x + y) * 8);
    }
  return imvarra::EncodeJpegBottomUp(bits.data(), w, h, stride, quality);
}

// The lists must agree with each other: normalFaces repeats the corner counts of faces (4, 3, 3)
// but indexes normals, texCoords has one entry per vertex, and faceMaterials has one index into
// materials per face.
qv::rm::XMesh TestMesh() {
  qv::rm::XMesh m;
  m.name = "Box";
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
  m.faces = {{0, 1, 2, 3}, {0, 4, 1}, {3, 2, 4}};
  m.normals = {{0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
  m.normalFaces = {{0, 0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  m.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
  qv::rm::XMaterial red;
  red.name = "Red";
  red.faceColor = {1, 0, 0, 1};
  red.power = 8;
  qv::rm::XMaterial grey;
  grey.faceColor = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 0.5f};
  m.materials = {red, grey};
  m.faceMaterials = {0, 1, 0};
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_fuzz_seeds FOLDER\n");
    return 2;
  }
  g_out = argv[1];
  const qv::gamegen::GameFolder game = qv::gamegen::BuildGameFolder();
  // Matches the path exactly, case and backslashes included, and ends the process when nothing
  // matches. The reference points into game.files, so it lasts as long as game does.
  auto file = [&](std::string_view path) -> const std::vector<uint8_t>& {
    for (const auto& f : game.files)
      if (f.path == path) return f.bytes;
    std::fprintf(stderr, "qv_fuzz_seeds: the game folder has no %.*s\n", int(path.size()), path.data());
    std::exit(1);
  };

  // The game's data files.
  qv::game::VehicleSetupFile vehicles = qv::gamegen::DefaultVehicleTable();
  Put("vehicle_setup", "default.cfg", qv::game::EncodeVehicleSetup(vehicles));
  std::vector<qv::game::RaceTrack> tracks = qv::gamegen::DefaultTrackList();
  Put("track_list", "default.trk", qv::game::EncodeTrackList(tracks));
  Put("track_list", "one.trk", qv::game::EncodeTrackList({tracks.front()}));
  int roads = 0, cams = 0;
  for (const auto& f : game.files) {
    if (roads < 2 && EndsWithNoCase(f.path, ".pth")) {
      std::vector<qv::game::RoadPoint> points = qv::game::DecodeRoadFile(f.bytes).Points;
      // Keeps at most 24 points of the first road and 40 of the second. The min stops resize from
      // padding a shorter road with made-up points.
      points.resize(std::min<size_t>(points.size(), 24 + 16 * size_t(roads)));
      Put("road_file", "road" + std::to_string(roads++) + ".pth", qv::game::EncodeRoadFile(points));
    }
    if (cams < 2 && EndsWithNoCase(f.path, ".cam")) Put("camera_file", "cam" + std::to_string(cams++) + ".cam", f.bytes);
  }
  // The vector type is spelled out because a bare {} would fit both Put overloads.
  Put("road_file", "empty.pth", std::vector<uint8_t>{});

  // Names as the data files give them, folder and file split by a 0xFF byte.
  int names = 0;
  // The seeds are numbered by names, not by record, so record 50 becomes vehicle3. Records 49 and
  // 50 lie on either side of the limit that the vehicle set-up target checks.
  for (int r : {0, 24, 49, 50}) {
    const qv::game::VehicleFiles& vf = vehicles.Records[size_t(r)].Files;
    Put("path_resolver", "vehicle" + std::to_string(names++), "Car\\" + vf.Dir + "\xFF" + vf.MeshFile);
  }
  Put("path_resolver", "track", "Road&Track\\" + tracks.front().Folder + "\\\xFF" + tracks.front().RoadFile);
  // The leading backslash makes the folder rooted, and the lower case differs from the Car and
  // Skid1.Wav that the target creates, so the seed starts with both difficulties.
  Put("path_resolver", "rooted", std::string_view("\\car\\\xFFskid1.wav"));

  // Meshes: the generator's small ones and one with every optional part.
  for (const char* path : {"Car\\shadow.x", "Car\\SKID.X"}) {
    // Drops the four characters of "Car\" by hand, since a backslash is no separator to a Linux
    // path and filename() would keep it.
    std::string name = fs::path(std::string(path).substr(4)).filename().string();
    Put("xfile", name, file(path));
  }
  Put("xfile", "box.x", qv::rm::WriteXFile(TestMesh()));

  // Pictures.
  const qv::draw::Image picture = TestPicture(13, 7);
  // BMP rows are padded to 4 bytes, and a width of 13 needs padding at every depth here: 13 to 16,
  // 26 to 28 and 39 to 40 bytes.
  for (auto [depth, name] : {std::pair{qv::draw::BmpDepth::k8, "8bit.bmp"}, {qv::draw::BmpDepth::k16, "16bit.bmp"},
                             {qv::draw::BmpDepth::k24, "24bit.bmp"}}) {
    Put("bmp", name, qv::draw::EncodeBmp(picture, depth));
    Put("picture_loader", name, qv::draw::EncodeBmp(picture, depth));
  }
  // JPEG codes 8 by 8 blocks: 16x16 fills them exactly, while 17x9 leaves partial blocks at the
  // right and bottom edges.
  for (auto [w, h, q] : {std::tuple{16, 16, 75}, {17, 9, 30}}) {
    std::string name = std::to_string(w) + "x" + std::to_string(h) + ".jpg";
    Put("jpeg", name, TestJpeg(w, h, q));
    Put("picture_loader", name, TestJpeg(w, h, q));
  }

  // Sounds.
  std::vector<int16_t> stereo(2 * 64);
  // The subtraction is unsigned and wraps below 10000; the cast to 16 bits brings back the
  // negative value. Sample 0 gives -10000, sample 1 gives -9023 and sample 11 gives 747.
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = int16_t((i * 977) % 20000 - 10000);
  std::vector<uint8_t> bytes8(48);
  // Silence in an 8-bit wave is 128, so this ramp stays on the upper side, from 128 to 188.
  for (size_t i = 0; i < bytes8.size(); ++i) bytes8[i] = uint8_t(128 + (i % 16) * 4);
  for (const char* t : {"wave", "media_decoder"}) {
    Put(t, "stereo16.wav", qv::snd::EncodeWave(2, 22050, stereo));
    Put(t, "mono8.wav", qv::snd::EncodeWave(1, 11025, 8, bytes8));
  }
  qv::gamegen::Pcm pcm;
  pcm.rate = 22050;
  pcm.samples.resize(2205);
  for (size_t i = 0; i < pcm.samples.size(); ++i) pcm.samples[i] = int16_t((i % 50) * 400 - 10000);
  Put("media_decoder", "short.mp3", qv::gamegen::EncodeMp3(pcm, 32));

  // FTP.
  Put("ftp_passive", "epsv", std::string_view("229 Entering Extended Passive Mode (|||50123|)"));
  // The last two numbers are the port, high byte first: 195*256 + 149 = 50069.
  Put("ftp_passive", "pasv", std::string_view("227 Entering Passive Mode (127,0,0,1,195,149)."));
  // The name starts after the first space that follows the facts, so "a b.txt" keeps its own
  // space. The cdir and pdir entries are the folder itself and its parent.
  Put("ftp_listing", "mlsd",
      std::string_view("*.txt\n/pub\n"
                       "type=cdir;perm=el; .\r\ntype=pdir;perm=el; ..\r\n"
                       "type=file;size=12;modify=20240101120000; a b.txt\r\ntype=dir;perm=el; sub\r\n"
                       "type=file;size=3; upper.txt\r\n"));
  Put("ftp_listing", "nlst", std::string_view("?n*\nsub\nsub/one\r\nsub/two\nthree\r\n../up\r\nsub/five\r\n"));
  // The sv suffix is needed: it takes the length from the literal, where a conversion from a char
  // pointer would stop at the first NUL and lose the listing and the file bytes.
  Put("ftp_session", "mlsd-epsv",
      std::string_view("220 ready\r\n331 password please\r\n230 logged in\r\n"
                       "211-Features:\r\n MLST type*;size*;\r\n EPSV\r\n211 End\r\n200 binary\r\n"
                       "257 \"/pub\" is the current folder\r\n"
                       "229 Entering Extended Passive Mode (|||%P|)\r\n150 listing\r\n226 done\r\n"
                       "229 Entering Extended Passive Mode (|||%P|)\r\n150 sending\r\n226 sent\r\n221 bye\r\n"
                       "\0type=file;size=3; a.txt\r\ntype=dir; sub\r\n\0abc"sv));
  Put("ftp_session", "nlst-pasv",
      std::string_view("120 soon\r\n220-welcome\r\n220 ready\r\n331 password\r\n230 in\r\n500 no FEAT\r\n"
                       "200 binary\r\n257 \"/\"\r\n500 no EPSV\r\n227 Entering Passive Mode (10,0,0,9,%Q)\r\n"
                       "150 here\r\n226 ok\r\n227 (127,0,0,1,%Q)\r\n125 going\r\n250 ok\r\n"
                       "\0a.txt\r\nb.bin\r\n\0hello\r\n"sv));

  // The settings file, the per-user settings text (first byte even) and a protected value under
  // its key (first byte odd, then the 32-byte key, then the value).
  Put("settings_file", "fresh", qv::game::EncodeSettings(qv::game::FreshInstallSettings()));
  Put("settings_file", "shared", qv::game::EncodeSettings(qv::game::SettingsFromSharedState(0, 2, 1)));
  std::vector<uint8_t> cut = qv::game::EncodeSettings(qv::game::FreshInstallSettings());
  // 40 of the record's 116 bytes, so the settings target starts with a file whose missing tail
  // must decode as zeros.
  cut.resize(40);
  Put("settings_file", "short", cut);
  // Two entries share a section, and the last value holds the text format's own marks, a line
  // feed, a tab, a byte above 127 and a control byte, all of which must read back unchanged.
  const std::vector<qv::sys::SettingEntry> entries = {{"Quarvex\\Online", "Nick", "Rider One"},
                                                      {"Quarvex\\Online", "Server", "race.example:8080"},
                                                      {"Quarvex\\Window", "Odd", "a=b;[c]\n\t\xE9\x01"}};
  // The s suffix keeps the zero byte that selects the text branch; as a plain C string it would be
  // empty.
  Put("user_settings", "text", "\0"s + qv::sys::SerialiseSettings(entries));
  {
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("qv-fuzz-seeds-" + std::to_string(::getpid()));
    qv::sys::UserSettings store(folder);
    std::string why;
    const std::optional<std::string> sealed = store.Protect("hunter22", &why);
    if (!sealed) {
      std::fprintf(stderr, "qv_fuzz_seeds: no protected value: %s\n", why.c_str());
      return 1;
    }
    std::ifstream keyFile(folder / "user.key", std::ios::binary);
    // The extra parentheses stop this line from being parsed as a function declaration.
    const std::string key((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
    // The target takes exactly 32 bytes after the first as the key, so the key file's bytes must
    // come straight before the sealed value.
    Put("user_settings", "protected", "\x01"s + key + *sealed);
    fs::remove_all(folder);
  }

  // Web replies: the Content-Type value, a line feed, the body.
  Put("http_reply", "page",
      std::string_view("text/html; charset=utf-8\n"
                       "<!DOCTYPE html><html><head><title>Records &amp; times</title>"
                       "<style>p{color:red}</style><script>var x=1;</script></head><body>"
                       "<h1>Best laps</h1><p>Track <b>one</b>&nbsp;&#233;&eacute;<br>next line</p><hr>"
                       "<table><tr><th>Rider</th><th>Time</th></tr><tr><td><a href=\"/r?id=1\">Ann</a></td>"
                       "<td>1:02.50</td></tr></table><ul><li>first<li>second</ul></body></html>"));
  // The Content-Type names no charset, only the meta tag does. Byte 0x80 is the euro sign in
  // Windows-1252, 3 bytes in UTF-8, the most the target allows for one input byte.
  Put("http_reply", "latin1", std::string_view("text/html\n<meta charset=\"windows-1252\"><p>caf\xE9 \x80</p>"));
  Put("http_reply", "plain", std::string_view("text/plain; charset=utf-8\nline one\r\nline \xC3\xA9 two\n"));

  // The race server's stream (reads split at 0xFF bytes): words, chat and state records.
  qv::game::PilotState state{};
  state.KeyUp = 1;
  state.Speed = 42.5f;
  state.Rpm = 6000;
  state.PosX = 120.25f;
  state.PosY = 3;
  state.PosZ = -48;
  state.DirZ = 1;
  state.Gear = 3;
  state.Vehicle = 7;
  // Encoded before PosX changes, so the records for pilots 2 and 3 differ in position too.
  const std::string var = qv::online::SendPilotVar(2, state);
  state.PosX = 121;
  const std::string var3 = qv::online::SendPilotVar(3, state);
  // The second state record is cut after 60 bytes, so it arrives over two reads, with pilot 3's
  // record and chat right behind it. "ac=on" is a separate literal because the hex escape would
  // otherwise swallow the a and the c.
  Put("race_stream", "session",
      "cn=Ann,Bob\xFF" "ac=on" + var + "\xFFrp=on" + var.substr(0, 60) + "\xFF" + var.substr(60) + var3 +
          "hello all\xFFmx=pl3typ=1\xFF");
  Put("race_stream", "var", var);
  return 0;
}
