/*
 * Closes and frees libssh sessions, channels and keys when their owning handles end. A channel
 * belongs to its session, and freeing the session frees its channels too, so channel handles must
 * end first.
 */
#pragma once

#include <libssh/libssh.h>

#include <memory>

namespace Tabulon::detail {

// Owners of libssh's C handles; their deleters never throw.
struct SSHSessionFreer {
    void operator()(ssh_session session) const noexcept
    {
        // The host is told of the end before the memory goes.
        if (ssh_is_connected(session))
            ssh_disconnect(session);
        ssh_free(session);
    }
};
struct SSHChannelFreer {
    void operator()(ssh_channel channel) const noexcept
    {
        if (ssh_channel_is_open(channel))
            ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};
struct SSHKeyFreer {
    void operator()(ssh_key key) const noexcept { ssh_key_free(key); }
};

using SSHSessionHandle = std::unique_ptr<ssh_session_struct, SSHSessionFreer>;
using SSHChannelHandle = std::unique_ptr<ssh_channel_struct, SSHChannelFreer>;
using SSHKeyHandle = std::unique_ptr<ssh_key_struct, SSHKeyFreer>;

} // namespace Tabulon::detail
