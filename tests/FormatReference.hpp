#pragma once
// A slow, independent reference for the result number format: the exact
// decimal expansion of the double (glibc prints it exactly with enough
// digits), rounded to 17 and then to 6 significant digits with halves away
// from zero, laid out by plain string operations.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace geoidcalc::detail {

namespace test {

// Rounds the digit string to n digits, halves up; a carry out of the first
// digit returns "1" followed by zeros and raises exponent.
inline std::string RoundDigits(const std::string& digits, std::size_t n, int& exponent)
{
    std::string head = digits.substr(0, n);
    if (digits.size() > n && digits[n] >= '5') {
        std::size_t i = n;
        while (i > 0 && head[i - 1] == '9') {
            head[--i] = '0';
        }
        if (i == 0) {
            head = std::string(n, '0');
            head[0] = '1';
            ++exponent;
        } else {
            ++head[i - 1];
        }
    }
    return head;
}

inline std::string ReferenceResultNumber(double value)
{
    if (value == 0.0) {
        return "0";
    }
    static char text[1000];
    std::snprintf(text, sizeof text, "%.800e", std::fabs(value));
    std::string s = text;
    const std::size_t e = s.find('e');
    int exponent = std::atoi(s.c_str() + e + 1);
    const std::string all = s.substr(0, 1) + s.substr(2, e - 2);
    const std::string d17 = RoundDigits(all, 17, exponent);
    const std::string d6 = RoundDigits(d17, 6, exponent);

    std::string out;
    if (exponent < -4 || exponent >= 6) {
        std::string fraction = d6.substr(1);
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.pop_back();
        }
        char e3[16];
        std::snprintf(e3, sizeof e3, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out = d6.substr(0, 1);
        if (!fraction.empty()) {
            out.append(".").append(fraction);
        }
        out.append("e").append(e3);
    } else {
        std::string positional;
        if (exponent >= 0) {
            positional.append(d6, 0, exponent + 1).append(".").append(d6, exponent + 1);
        } else {
            positional.append("0.").append(-exponent - 1, '0').append(d6);
        }
        while (positional.back() == '0') {
            positional.pop_back();
        }
        if (positional.back() == '.') {
            positional.pop_back();
        }
        out = positional;
    }
    return value < 0 ? out.insert(0, 1, '-') : out;
}

}  // namespace test

}  // namespace geoidcalc::detail
