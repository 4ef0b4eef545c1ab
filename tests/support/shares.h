// The share fixtures a team test runs on, as the parameter of its suite:
//   INSTANTIATE_TEST_SUITE_P(Shares, MyTest, kvt::test::allShares, kvt::test::shareName);
// and in the fixture: auto share = kvt::test::makeShare(GetParam()).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/networkshare.h"
#include "support/smbshare.h"
#include "support/sshfsshare.h"

namespace kvt::test {

enum class ShareKind { sshfs, smb };

inline std::unique_ptr<NetworkShare> makeShare(ShareKind kind)
{
  if (kind == ShareKind::smb)
    return std::make_unique<SmbShare>();
  return std::make_unique<SshfsShare>();
}

inline const auto allShares = ::testing::Values(ShareKind::sshfs, ShareKind::smb);

inline std::string shareName(const ::testing::TestParamInfo<ShareKind> &info)
{
  return info.param == ShareKind::smb ? "smb" : "sshfs";
}

} // namespace kvt::test
