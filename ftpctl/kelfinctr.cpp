#include "ftpctl/kelfinctr.h"

#include <utility>

namespace Kelfin {

namespace wininet {
std::string TrimAtNull(const std::string& text) {
  size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}
}  // namespace wininet

// Marks the control busy for one method. Holds the control alive for the method's length, so a
// handler that drops the last reference does not free it under the running call, and carries out
// a close that such code asked for once the method is done.
class Kelfinctr::CallScope {
 public:
  explicit CallScope(Kelfinctr& c) : c_(c), keep_(c.weak_from_this().lock()) { c_.busy_ = true; }
  ~CallScope() {
    c_.busy_ = false;
    if (c_.close_requested_) {
      c_.close_requested_ = false;
      c_.CloseNow();
    }
  }

 private:
  Kelfinctr& c_;
  std::shared_ptr<Kelfinctr> keep_;
};

Kelfinctr::Kelfinctr() = default;

Kelfinctr::~Kelfinctr() {
  // The closing notifications must not reach the host: it may be releasing us from its own
  // teardown, and a pump would enter it, or this half-destroyed object, again.
  events_ = nullptr;
  pump_ = nullptr;
  CloseNow();
}

void Kelfinctr::WindowDestroyed() {
  // Gone first, so that the closing notifications neither raise events nor pump the host from
  // inside the window's teardown.
  window_gone_ = true;
  CloseConn();
}

void Kelfinctr::CloseConn() {
  if (busy_) {
    // Called from a handler inside a running method: stop that method, close after it.
    close_requested_ = true;
    if (hConnection_)
      hConnection_->Abort();
    else if (hOpen_)
      hOpen_->AbortConnect();  // asked while OpenConn still connects
    return;
  }
  // Closing raises notifications too (a late completion among them): handlers run inside it.
  CallScope scope(*this);
  CloseNow();
}

void Kelfinctr::CloseNow() {
  // Each handle is closed once: the connection, then the root, whose closing ends the
  // notifications. They leave the members first, so nothing reached from a notification can
  // close them a second time or free them under their own Close.
  std::unique_ptr<qv::inet::FtpConnection> connection = std::move(hConnection_);
  std::unique_ptr<qv::inet::Internet> root = std::move(hOpen_);
  if (connection) connection->Close();
  connection.reset();
  if (root) root->Close();
}

bool Kelfinctr::OpenConn(const std::string& FtpName, const std::string& UID, const std::string& PSW,
                         const std::string& Title) {
  if (busy_) return false;
  CallScope scope(*this);
  // A connection this control opened before is closed, not left behind.
  CloseNow();
  hOpen_ = std::make_unique<qv::inet::Internet>(Title, options_);
  hOpen_->SetStatusCallback([this](const qv::inet::Notification& n) { StatusCallback(n); });
  hConnection_ = hOpen_->ConnectFtp(FtpName, UID, PSW);
  // A close asked for by a handler during the connect wins: the connection is closed on return.
  if (hConnection_ && !close_requested_) return true;
  CloseNow();
  return false;
}

bool Kelfinctr::UpLoadFile(const std::string& SrcFile, const std::string& RemoteFile) {
  if (busy_) return false;
  CallScope scope(*this);
  transfer_state_ = TransferStates::Uploading;
  total_send_ = 0;
  return hConnection_ && hConnection_->PutFile(SrcFile, RemoteFile);
}

bool Kelfinctr::DownLoadFile(const std::string& RemoteFile, const std::string& SrcFile) {
  if (busy_) return false;
  CallScope scope(*this);
  transfer_state_ = TransferStates::Downloading;
  total_received_ = 0;
  return hConnection_ && hConnection_->GetFile(RemoteFile, SrcFile);
}

bool Kelfinctr::SetCurrentDirectory(const std::string& PathName) {
  if (busy_) return false;
  CallScope scope(*this);
  return hConnection_ && hConnection_->SetCurrentDirectory(PathName);
}

bool Kelfinctr::GetCurrentDirectory(std::string& CurrDir) {
  if (busy_) return false;
  CallScope scope(*this);
  std::string buffer(kNameField, '\0');
  std::string dir;
  bool ok = hConnection_ && hConnection_->GetCurrentDirectory(dir);
  if (ok) buffer.replace(0, dir.size(), dir);
  CurrDir = std::move(buffer);
  return ok;
}

bool Kelfinctr::CreateDirectory(const std::string& PathName) {
  if (busy_) return false;
  CallScope scope(*this);
  return hConnection_ && hConnection_->CreateDirectory(PathName);
}

bool Kelfinctr::RemoveDirectory(const std::string& PathName) {
  if (busy_) return false;
  CallScope scope(*this);
  return hConnection_ && hConnection_->RemoveDirectory(PathName);
}

bool Kelfinctr::DeleteFile(const std::string& NameFile) {
  if (busy_) return false;
  CallScope scope(*this);
  return hConnection_ && hConnection_->DeleteFile(NameFile);
}

bool Kelfinctr::RenameFile(const std::string& NameFile, const std::string& NewNameFile) {
  if (busy_) return false;
  CallScope scope(*this);
  return hConnection_ && hConnection_->RenameFile(NameFile, NewNameFile);
}

bool Kelfinctr::FindFirstFile(const std::string& FileExt, std::string& retNameFile) {
  if (busy_) return false;
  CallScope scope(*this);
  std::vector<std::string> names;
  if (!hConnection_ || !hConnection_->FindFiles(FileExt, names)) return false;
  std::string field(kNameField, '\0');
  field.replace(0, names.front().size(), names.front());
  retNameFile = std::move(field);
  return true;
}

bool Kelfinctr::GetContentDir(const std::string& FileExt, std::vector<std::string>& ArDir) {
  if (busy_) return false;
  CallScope scope(*this);
  std::vector<std::string> names;
  if (!hConnection_ || !hConnection_->FindFiles(FileExt, names)) return false;
  std::vector<std::string> result;
  result.reserve(names.size() + 1);
  result.push_back(std::to_string(names.size()));
  for (std::string& name : names) result.push_back(std::move(name));
  ArDir = std::move(result);
  return true;
}

void Kelfinctr::StatusCallback(const qv::inet::Notification& notification) {
  // A notification that cannot be handled is lost; the platform's call goes on regardless.
  try {
    OnInternetStatus(notification);
  } catch (...) {
  }
  // When the running call holds the only reference left, the host has let the control go: the
  // transfer stops, and the control goes once the call returns.
  if (busy_ && weak_from_this().use_count() == 1) CloseConn();
}

int32_t Kelfinctr::OnInternetStatus(const qv::inet::Notification& n) {
  if (window_gone_) return 0;
  KelfinctrEvents* ev = events_;
  switch (n.status) {
    case qv::inet::kResolvingName: {
      std::string text = wininet::TrimAtNull(n.text);
      if (ev) ev->ResolvingName(text);
      break;
    }
    case qv::inet::kNameResolved: {
      std::string text = wininet::TrimAtNull(n.text);
      if (ev) ev->ResolvedNameIP(text);
      break;
    }
    case qv::inet::kConnectingToServer: {
      std::string text = wininet::TrimAtNull(n.text);
      if (ev) ev->ConnectingServerIP(text);
      break;
    }
    case qv::inet::kConnectedToServer: {
      std::string text = wininet::TrimAtNull(n.text);
      if (ev) ev->ConnectedServerIP(text);
      break;
    }
    case qv::inet::kRequestSent: {
      total_send_ += n.count;
      int32_t current = static_cast<int32_t>(n.count);
      if (transfer_state_ == TransferStates::Uploading && ev) ev->UpLoadState(total_send_, current);
      break;
    }
    case qv::inet::kResponseReceived: {
      total_received_ += n.count;
      int32_t current = static_cast<int32_t>(n.count);
      if (transfer_state_ == TransferStates::Downloading && ev)
        ev->DownLoadState(total_received_, current);
      break;
    }
    case qv::inet::kHandleClosing:
      if (transfer_state_ == TransferStates::Downloading) {
        transfer_state_ = TransferStates::Idle;
        if (ev) ev->DownLoadComplete();
      } else if (transfer_state_ == TransferStates::Uploading) {
        transfer_state_ = TransferStates::Idle;
        if (ev) ev->UpLoadComplete();
      }
      break;
    default:
      break;
  }
  if (pump_) pump_();
  return 0;
}

}  // namespace Kelfin
