/*
 * Builds plain-text mail messages and hands them either to a folder or to an SMTP server. Both
 * mailers call compose() at the moment of writing or delivery, so Date and Message-ID are made
 * then, and anew for each SMTP try. OutboxMailer works in the caller's thread, while SmtpMailer
 * only queues there and lets run() on its own thread take mails out and call deliver(). The queue
 * and the stop flag are shared between these threads under one mutex.
 */
#include "mail/mailer.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "log.hpp"

namespace quib::mail {

namespace {

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex() ends its output with a null and needs room for it: 16 bytes give 32 digits in
  // a buffer of 33, and pop_back() then takes the null off.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

std::string address_of(const std::string& from) {
  auto open = from.rfind('<'), close = from.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open)
    return from.substr(open + 1, close - open - 1);
  return from;
}

std::string compose(const Mail& mail, const std::string& from, const std::string& host) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  std::string text;
  text += "From: " + from + "\r\n";
  text += "To: " + mail.to + "\r\n";
  text += "Subject: " + mail.subject + "\r\n";
  text += std::string("Date: ") + date + "\r\n";
  text += "Message-ID: <" + random_hex(16) + "@" + host + ">\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain; charset=utf-8\r\n";
  text += "Content-Transfer-Encoding: 8bit\r\n";
  text += "\r\n";
  text += crlf(mail.body);
  if (!text.ends_with("\r\n")) text += "\r\n";
  return text;
}

OutboxMailer::OutboxMailer(std::string folder, std::string from, std::string host)
    : folder_(std::move(folder)), from_(std::move(from)), host_(std::move(host)) {
  std::filesystem::create_directories(folder_);
}

void OutboxMailer::send(const Mail& mail) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto name = std::to_string(millis) + "-" + random_hex(6) + ".eml";
  // Written under a hidden name and then renamed in the same folder, so a reader looking for .eml
  // files does not meet a half-written one.
  auto temporary = std::filesystem::path(folder_) / ("." + name + ".part");
  {
    std::ofstream out(temporary, std::ios::binary);
    out << compose(mail, from_, host_);
    if (!out) {
      log_line("mail: the outbox could not be written");
      return;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, std::filesystem::path(folder_) / name,
                          error);  // whole or not at all
  if (error) log_line("mail: the outbox could not be written");
}

SmtpMailer::SmtpMailer(std::string url, std::string from, std::string host)
    : url_(std::move(url)), from_(std::move(from)), host_(std::move(host)) {
  // Before the thread starts, since libcurl's global set-up belongs ahead of any other use of it.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  thread_ = std::thread([this] { run(); });
}

// Lets the thread empty the queue before it joins, since run() returns only when the queue is
// empty; mails still waiting can hold the shutdown up for their tries and pauses.
SmtpMailer::~SmtpMailer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SmtpMailer::send(const Mail& mail) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= 1000) {
      log_line("mail: the queue is full; a mail was dropped");
      return;
    }
    queue_.push_back(mail);
  }
  wake_.notify_one();
}

// Takes one mail at a time and delivers it with the mutex released, so send() does not wait for
// the network. The pauses after failed tries are 2, 4 and 6 seconds; after the third failure the
// mail is dropped.
void SmtpMailer::run() {
  while (true) {
    Mail mail;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      mail = std::move(queue_.front());
      queue_.pop_front();
    }
    // Three tries, a little apart; SMTP servers refuse briefly now and then.
    for (int attempt = 0; attempt < 3 && !deliver(mail); ++attempt)
      std::this_thread::sleep_for(std::chrono::seconds(2 * (attempt + 1)));
  }
}

bool SmtpMailer::deliver(const Mail& mail) {
  struct Reader {
    std::string text;
    size_t offset = 0;
  } reader{compose(mail, from_, host_)};
  auto read = [](char* buffer, size_t size, size_t count, void* user) -> size_t {
    auto* r = static_cast<Reader*>(user);
    // Raw bytes into curl's buffer, as many as fit; no terminator.
    size_t n = r->text.copy(buffer, size * count, r->offset);
    r->offset += n;
    // At the end of the text copy() gives 0, which tells curl that the message is complete.
    return n;
  };
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + mail.to + ">").c_str());
  auto sender = "<" + address_of(from_) + ">";
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, +read);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A password never travels in the clear: with credentials in the URL, TLS is a must.
  bool has_credentials = url_.find('@') != std::string::npos;
  curl_easy_setopt(curl, CURLOPT_USE_SSL, has_credentials ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  CURLcode result = curl_easy_perform(curl);
  // Curl keeps only a pointer to this list, so it must outlive the transfer.
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK) log_line(std::string("mail: SMTP failed: ") + curl_easy_strerror(result));
  return result == CURLE_OK;
}

}  // namespace quib::mail
