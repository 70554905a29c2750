#include "state/site_settings.h"

#include "state/shipped_settings.h"

std::string site_url(const Settings& settings) {
  std::string origin = settings.site ? *settings.site : std::string(shipped::kSiteOrigin);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}
