#pragma once
// Outgoing mail: SMTP through libcurl when configured, else one RFC 5322 file per mail in the
// outbox folder (development and tests read it). Without either, the service sends no mail.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quib::mail {

struct Mail {
  std::string to;       // a checked address (no line breaks)
  std::string subject;  // plain ASCII
  std::string body;     // UTF-8 text
};

// The message as sent: headers, an empty line, the body; CRLF line ends.
std::string compose(const Mail& mail, const std::string& from, const std::string& message_host);
// The bare address inside "Name <address>" (or the text itself).
std::string address_of(const std::string& from);

class Mailer {
 public:
  virtual ~Mailer() = default;
  virtual bool available() const = 0;
  virtual void send(const Mail& mail) = 0;
};

class NoMailer final : public Mailer {
 public:
  bool available() const override { return false; }
  void send(const Mail&) override {}
};

class OutboxMailer final : public Mailer {
 public:
  OutboxMailer(std::string folder, std::string from, std::string host);
  bool available() const override { return true; }
  void send(const Mail& mail) override;  // written before it returns

 private:
  std::string folder_, from_, host_;
};

// Sends on a thread of its own, so a slow SMTP server never holds a request.
class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(std::string url, std::string from, std::string host);
  ~SmtpMailer() override;
  bool available() const override { return true; }
  void send(const Mail& mail) override;

 private:
  void run();
  bool deliver(const Mail& mail);

  std::string url_, from_, host_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Mail> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quib::mail
