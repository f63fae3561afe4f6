/*
 * Turns event seconds into date and time text in two ways. BinlogTimeToText and UtcTimeText take
 * the calendar fields from the C library and share Layout. EventTimeTexts instead adds a
 * remembered zone offset and works out the date itself. It keeps the last date text and the last
 * full text, so another time on the same day costs only the clock digits.
 */
#include "binlog/binlog_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::string Layout(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

std::string BinlogTimeToText(std::uint64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return UtcTimeText(seconds);
    return Layout(local);
}

namespace {

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    // Counts from 0000-03-01, so that a leap day comes last in its year and an era is 400 years of
    // 146097 days. For 1970-01-01, days becomes 719468: era 4, dayOfEra 135080, yearOfEra 369,
    // dayOfYear 306, mp 10, hence day 1, month 1.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // Years here begin in March, so January and February belong to the next civil year.
    year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2));
}

}  // namespace

const std::string& EventTimeTexts::Make(std::uint32_t seconds) {
    const std::int64_t bucket = seconds / 900;
    // Quarter hours a multiple of four hours apart share a slot; the stored bucket tells whose
    // offset it holds.
    const std::size_t slot = static_cast<std::size_t>(bucket) % kOffsets;
    if (buckets_[slot] != bucket) {
        const std::time_t when = static_cast<std::time_t>(seconds);
        std::tm local{};
        offsets_[slot] = localtime_r(&when, &local) != nullptr ? local.tm_gmtoff : 0;
        buckets_[slot] = bucket;
    }
    const std::int64_t t = static_cast<std::int64_t>(seconds) + offsets_[slot];
    // Rounds down, so that a local time before 1970 still has a rest of 0 or more: t of -3600
    // gives day -1 and rest 82800, which is 23:00.
    const std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    const std::int64_t rest = t - days * 86400;
    // The same text as Layout, made by hand: this runs for every new event time.
    if (days != day_) {
        int year = 0;
        unsigned month = 0, day = 0;
        CivilFromDays(days, year, month, day);
        char* p = dayText_;
        if (year < 0 || year > 9999) {
            p += std::snprintf(dayText_, 12, "%d", year);
        } else {
            if (year >= 1000) *p++ = static_cast<char>('0' + year / 1000);
            if (year >= 100) *p++ = static_cast<char>('0' + year / 100 % 10);
            if (year >= 10) *p++ = static_cast<char>('0' + year / 10 % 10);
            *p++ = static_cast<char>('0' + year % 10);
        }
        auto two = [&p](unsigned v) {
            *p++ = static_cast<char>('0' + v / 10 % 10);
            *p++ = static_cast<char>('0' + v % 10);
        };
        *p++ = '-';
        two(month);
        *p++ = '-';
        two(day);
        *p++ = ' ';
        dayLength_ = static_cast<std::size_t>(p - dayText_);
        day_ = days;
    }
    char text[40];
    std::memcpy(text, dayText_, dayLength_);
    char* p = text + dayLength_;
    auto two = [&p](unsigned v) {
        *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    two(static_cast<unsigned>(rest / 3600));
    *p++ = ':';
    two(static_cast<unsigned>(rest / 60 % 60));
    *p++ = ':';
    two(static_cast<unsigned>(rest % 60));
    // Text compares with this second, so it must change together with lastText_; the next Make
    // overwrites the text behind the returned reference.
    lastSeconds_ = seconds;
    lastText_.assign(text, static_cast<std::size_t>(p - text));
    return lastText_;
}

std::string UtcTimeText(std::uint64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&when, &utc) == nullptr) return "0000-00-00 00:00:00";
    return Layout(utc);
}
