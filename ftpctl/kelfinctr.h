#pragma once
// Kelfinctr, the FTP control: a synchronous FTP client whose methods answer True or False and
// whose events report the stages of reaching the server and the progress of transfers.
//
// Each control has its own connection. While one of its methods runs, event handlers and the
// host's pumped messages cannot start another of its methods (they get False); a CloseConn or a
// release of the control from such code stops the running transfer and takes effect when the
// running method returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/inet/ftp.h"

namespace Kelfin {

// The events of the control's event interface, in its order. Every argument is by reference:
// the totals are the control's own running totals, so a handler that assigns to them changes
// what later events report.
class KelfinctrEvents {
 public:
  virtual ~KelfinctrEvents() = default;
  virtual void ResolvingName(std::string& FtpServerName) {}
  virtual void ResolvedNameIP(std::string& FtpServerIP) {}
  virtual void ConnectingServerIP(std::string& ServerIP) {}
  virtual void ConnectedServerIP(std::string& ServerIP) {}
  virtual void UpLoadState(double& TotalBytesSend, int32_t& CurrentBytesSend) {}
  virtual void DownLoadState(double& TotalBytesReceiving, int32_t& CurrentBytesReceiving) {}
  virtual void UpLoadComplete() {}
  virtual void DownLoadComplete() {}
};

enum class TransferStates { Idle, Uploading, Downloading };

namespace wininet {
// The text before its first NUL character, or the whole text when it has none.
std::string TrimAtNull(const std::string& text);
}  // namespace wininet

class Kelfinctr : public std::enable_shared_from_this<Kelfinctr> {
 public:
  // Length of the find record's name field and of the directory buffer.
  static constexpr size_t kNameField = 260;

  Kelfinctr();
  // The control's termination: closes its connection before anything else goes, with no event
  // raised and no message pumped.
  ~Kelfinctr();
  Kelfinctr(const Kelfinctr&) = delete;
  Kelfinctr& operator=(const Kelfinctr&) = delete;

  // Where events go (not owned; null for none).
  void SetEvents(KelfinctrEvents* events) { events_ = events; }
  // The host's "let pending messages run", called after every notification.
  void SetMessagePump(std::function<void()> pump) { pump_ = std::move(pump); }
  // Time-outs, caps and the resolver of the connections opened after this.
  void SetOptions(qv::inet::Options options) { options_ = std::move(options); }
  const qv::inet::Options& options() const { return options_; }
  // The control's window is gone: later notifications, its connection's closing among them,
  // raise nothing and pump nothing; the connection closes.
  void WindowDestroyed();

  bool OpenConn(const std::string& FtpName, const std::string& UID, const std::string& PSW,
                const std::string& Title = std::string());
  void CloseConn();
  bool UpLoadFile(const std::string& SrcFile, const std::string& RemoteFile);
  bool DownLoadFile(const std::string& RemoteFile, const std::string& SrcFile);
  bool SetCurrentDirectory(const std::string& PathName);
  bool GetCurrentDirectory(std::string& CurrDir);
  bool CreateDirectory(const std::string& PathName);
  bool RemoveDirectory(const std::string& PathName);
  bool DeleteFile(const std::string& NameFile);
  bool RenameFile(const std::string& NameFile, const std::string& NewNameFile);
  bool FindFirstFile(const std::string& FileExt, std::string& retNameFile);
  bool GetContentDir(const std::string& FileExt, std::vector<std::string>& ArDir);

  // One notification of the platform, turned into the control's events.
  int32_t OnInternetStatus(const qv::inet::Notification& notification);

  TransferStates TransferState() const { return transfer_state_; }
  double TotalSend() const { return total_send_; }
  double TotalReceived() const { return total_received_; }
  bool IsBusy() const { return busy_; }

 private:
  class CallScope;
  void StatusCallback(const qv::inet::Notification& notification);
  void CloseNow();

  KelfinctrEvents* events_ = nullptr;
  std::function<void()> pump_;
  qv::inet::Options options_;
  std::unique_ptr<qv::inet::Internet> hOpen_;
  std::unique_ptr<qv::inet::FtpConnection> hConnection_;
  TransferStates transfer_state_ = TransferStates::Idle;
  double total_send_ = 0;
  double total_received_ = 0;
  bool busy_ = false;
  bool close_requested_ = false;
  bool window_gone_ = false;
};

}  // namespace Kelfin
