-- Network script: runs after kyvdebug.lua when the game logic starts. The
-- network game's script handlers are defined here as they are written.

-- Remote calls: a call from the other side (ServerLuaRpc, ClientLuaRpc and
-- their Ex forms) runs only a function of this table, found by its name.
NetRpc = NetRpc or {}

-- Prints its argument: ServerLuaRpc({"demo_ping", "hello"}, 8) on a server
-- prints it there and on every client.
function NetRpc.demo_ping(arg)
    print("demo_ping: " .. tostring(arg))
end

-- The network system's calls into scripts; isServer, isClient and
-- isMultiplayer are set by the network system itself.
network = network or {}

-- The games a LAN search found: kept in network.LANGames, which the search
-- emptied and the console's connect offers entries of, and printed.
function network.OnServerReply(games)
    network.LANGames = games
    for _, game in pairs(games) do
        ScriptPrint("LAN game: " .. tostring(game.serverName) .. " (" .. tostring(game.mapName) .. ") at " ..
              tostring(game.address) .. ":" .. tostring(game.port))
    end
end

-- Online sessions from the console: host a level, search, join a result
-- (script index, 1 is the first) and whether an online session is open.
function OnlineDemo_Host(level)
    return Steam_ServerStart(false, level)
end

function OnlineDemo_Search()
    return Steam_SearchSession(false, -1)
end

function OnlineDemo_Join(index)
    return Steam_ConnectSession(index)
end

function OnlineDemo_IsActive()
    return Steam_IsSessionActive()
end
