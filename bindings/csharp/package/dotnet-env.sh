# Sourced with a folder: dotnet's home, NuGet's caches and its first-run marks
# go there, and nothing asks the network or reports usage.
# Usage: . dotnet-env.sh WORK
export DOTNET_CLI_HOME=$1/dotnet-home
export NUGET_PACKAGES=$1/nuget-packages
export NUGET_HTTP_CACHE_PATH=$1/nuget-http-cache
export NUGET_PLUGINS_CACHE_PATH=$1/nuget-plugins-cache
export NUGET_SCRATCH=$1/nuget-scratch
# NuGet marks its one-time migrations under the XDG data folder.
export XDG_DATA_HOME=$1/xdg-data
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_WORKLOAD_UPDATE_NOTIFY_DISABLE=1 DOTNET_GENERATE_ASPNET_CERTIFICATE=false
export DOTNET_CLI_USE_MSBUILD_SERVER=0 MSBUILDDISABLENODEREUSE=1 DOTNET_ADD_GLOBAL_TOOLS_TO_PATH=0
export DOTNET_CLI_UI_LANGUAGE=en
# No compiler or build server stays behind after the command.
export UseSharedCompilation=false
