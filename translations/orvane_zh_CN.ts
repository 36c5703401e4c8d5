<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
    <context>
        <name>AddDownloadDialog</name>
        <message>
            <source>File: --</source>
            <translation>文件：--</translation>
        </message>
        <message>
            <source>Add a Download</source>
            <translation>添加下载</translation>
        </message>
        <message>
            <source>Game:</source>
            <translation>游戏：</translation>
        </message>
        <message>
            <source>URL:</source>
            <translation>网址：</translation>
        </message>
        <message>
            <source>(optional) custom game name</source>
            <translation>（可选）自定义游戏名称</translation>
        </message>
        <message>
            <source>Game Name:</source>
            <translation>游戏名称：</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>浏览...</translation>
        </message>
        <message>
            <source>Save To:</source>
            <translation>保存到：</translation>
        </message>
        <message>
            <source>Connections:</source>
            <translation>连接数：</translation>
        </message>
        <message>
            <source>Start Download</source>
            <translation>开始下载</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>-- Custom URL --</source>
            <translation>-- 自定义网址 --</translation>
        </message>
        <message>
            <source>File: %1</source>
            <translation>文件：%1</translation>
        </message>
        <message>
            <source>Enter the address of the file to download.</source>
            <translation>请输入要下载的文件地址。</translation>
        </message>
        <message>
            <source>"%1" is not a web address. It starts with https:// or http://.</source>
            <translation>“%1”不是网址。网址以 https:// 或 http:// 开头。</translation>
        </message>
        <message>
            <source>Only http:// and https:// addresses can be downloaded.</source>
            <translation>只能下载 http:// 和 https:// 地址。</translation>
        </message>
        <message>
            <source>"%1" names no server.</source>
            <translation>“%1”中没有服务器名称。</translation>
        </message>
    </context>
    <context>
        <name>ChunkTable</name>
        <message>
            <source>Chunk %1 is incomplete: %2 of %3 bytes downloaded</source>
            <translation>Chunk %1 数据不完整: 已下载 %2 / 预期 %3 字节</translation>
        </message>
        <message>
            <source>Chunk ranges add up to %1 bytes, expected %2</source>
            <translation>Chunk 范围总和不匹配: %1 / 预期 %2</translation>
        </message>
        <message>
            <source>Chunk ranges are not continuous: one ends at %1, the next starts at %2 (expected %3)</source>
            <translation>Chunk 范围不连续: 前段结尾 %1, 后段起始 %2 (预期 %3)</translation>
        </message>
        <message>
            <source>Chunk ranges have wrong ends: start %1, end %2 (expected 0 .. %3)</source>
            <translation>Chunk 范围端点错误: 起始 %1 结尾 %2 (预期 0 .. %3)</translation>
        </message>
        <message>
            <source>Disk write failed; the data is incomplete</source>
            <translation>磁盘写入失败，数据不完整</translation>
        </message>
        <message>
            <source>File size mismatch: %1 bytes on disk, %2 bytes expected</source>
            <translation>文件大小不匹配: 实际 %1 字节, 预期 %2 字节</translation>
        </message>
    </context>
    <context>
        <name>CurlReply</name>
        <message>
            <source>Operation canceled</source>
            <translation>操作已取消</translation>
        </message>
        <message>
            <source>Error transferring %1 - server replied: %2</source>
            <translation>传输 %1 时出错 - 服务器回复：%2</translation>
        </message>
        <message>
            <source>Proxy requires authentication</source>
            <translation>代理需要身份验证</translation>
        </message>
        <message>
            <source>Protocol "%1" is unknown</source>
            <translation>未知的协议“%1”</translation>
        </message>
        <message>
            <source>Proxy server not found</source>
            <translation>找不到代理服务器</translation>
        </message>
        <message>
            <source>Host %1 not found</source>
            <translation>找不到主机 %1</translation>
        </message>
        <message>
            <source>Proxy connection refused</source>
            <translation>代理拒绝连接</translation>
        </message>
        <message>
            <source>Connection refused</source>
            <translation>连接被拒绝</translation>
        </message>
        <message>
            <source>Socket operation timed out</source>
            <translation>套接字操作超时</translation>
        </message>
        <message>
            <source>Proxy connection closed prematurely (%1)</source>
            <translation>代理连接过早关闭（%1）</translation>
        </message>
        <message>
            <source>SSL handshake failed: %1</source>
            <translation>SSL 握手失败：%1</translation>
        </message>
        <message>
            <source>Protocol error: %1</source>
            <translation>协议错误：%1</translation>
        </message>
        <message>
            <source>Connection closed (%1)</source>
            <translation>连接已关闭（%1）</translation>
        </message>
        <message>
            <source>Too many redirects</source>
            <translation>重定向次数过多</translation>
        </message>
        <message>
            <source>Insecure redirect</source>
            <translation>不安全的重定向</translation>
        </message>
    </context>
    <context>
        <name>Database</name>
        <message>
            <source>The database is not open.</source>
            <translation>数据库未打开。</translation>
        </message>
        <message>
            <source>The database file cannot be written:
%1</source>
            <translation>无法写入数据库文件：
%1</translation>
        </message>
        <message>
            <source>The database did not store the change: %1</source>
            <translation>数据库未能保存此更改：%1</translation>
        </message>
        <message>
            <source>The database file is in use by another program. Downloads and games are not saved in this session.
%1</source>
            <translation>数据库文件正被其他程序使用。本次运行中的下载和游戏不会被保存。
%1</translation>
        </message>
        <message>
            <source>The database file cannot be opened (%2). Downloads and games are not saved in this session.
%1</source>
            <translation>无法打开数据库文件（%2）。本次运行中的下载和游戏不会被保存。
%1</translation>
        </message>
        <message>
            <source>The database file cannot be used. Downloads and games are not saved in this session.
%1</source>
            <translation>无法使用数据库文件。本次运行中的下载和游戏不会被保存。
%1</translation>
        </message>
        <message>
            <source>The database file cannot be written. Your downloads and games are shown, but changes are not saved in this session.
%1</source>
            <translation>无法写入数据库文件。你的下载和游戏仍会显示，但本次运行中的更改不会被保存。
%1</translation>
        </message>
        <message>
            <source>The database file is damaged and cannot be replaced. Downloads and games are not saved in this session.
%1</source>
            <translation>数据库文件已损坏且无法替换。本次运行中的下载和游戏不会被保存。
%1</translation>
        </message>
        <message>
            <source>The database file was damaged. A new one was started with the %2 downloads and games that could still be read; the damaged file was kept as
%1</source>
            <translation>数据库文件已损坏。已新建数据库，并保留了仍可读取的 %2 个下载和游戏；损坏的文件保存为
%1</translation>
        </message>
        <message>
            <source>The database file was damaged. A new one was started, as nothing in the old one could still be read; the damaged file was kept as
%1</source>
            <translation>数据库文件已损坏。旧文件中已没有可读取的内容，因此新建了数据库；损坏的文件保存为
%1</translation>
        </message>
        <message>
            <source>Qt's SQLite database driver is not installed (on Debian: the package libqt6sql6-sqlite). Downloads and games are not saved in this session.</source>
            <translation>未安装 Qt 的 SQLite 数据库驱动（Debian 上的软件包为 libqt6sql6-sqlite）。本次运行中的下载和游戏不会被保存。</translation>
        </message>
    </context>
    <context>
        <name>DesktopOpener</name>
        <message>
            <source>Open Folder</source>
            <translation>打开文件夹</translation>
        </message>
        <message>
            <source>The folder does not exist any more:
%1</source>
            <translation>该目录已不存在：
%1</translation>
        </message>
        <message>
            <source>No file manager was found to open the folder. It is:
%1</source>
            <translation>找不到可以打开该目录的文件管理器。目录位置：
%1</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>打开</translation>
        </message>
        <message>
            <source>The file does not exist any more:
%1</source>
            <translation>该文件已不存在：
%1</translation>
        </message>
        <message>
            <source>No program was found to open this file. It is:
%1</source>
            <translation>找不到可以打开该文件的程序。文件位置：
%1</translation>
        </message>
    </context>
    <context>
        <name>DiskWriter</name>
        <message>
            <source>unknown error</source>
            <translation>未知错误</translation>
        </message>
        <message>
            <source>the temporary file is not open</source>
            <translation>临时文件未打开</translation>
        </message>
        <message>
            <source>could not flush the temporary file to disk</source>
            <translation>无法将临时文件写入磁盘</translation>
        </message>
    </context>
    <context>
        <name>DownloadItemWidget</name>
        <message>
            <source>%1h %2m left</source>
            <translation>剩余 %1 小时 %2 分</translation>
        </message>
        <message>
            <source>%1m %2s left</source>
            <translation>剩余 %1 分 %2 秒</translation>
        </message>
        <message>
            <source>%1s left</source>
            <translation>剩余 %1 秒</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>大小</translation>
        </message>
        <message>
            <source>Time left</source>
            <translation>剩余时间</translation>
        </message>
        <message>
            <source>Pause</source>
            <translation>暂停</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Open Folder</source>
            <translation>打开文件夹</translation>
        </message>
        <message>
            <source>Add to Library</source>
            <translation>添加到游戏库</translation>
        </message>
        <message>
            <source>Add it to the library with a program to start</source>
            <translation>将其添加到游戏库并指定要启动的程序</translation>
        </message>
        <message>
            <source>Cancelled</source>
            <translation>已取消</translation>
        </message>
        <message>
            <source>%1: pause or resume, %2: delete</source>
            <translation>%1：暂停或继续，%2：删除</translation>
        </message>
    </context>
    <context>
        <name>DownloadPage</name>
        <message>
            <source>Downloads</source>
            <translation>下载</translation>
        </message>
        <message>
            <source>No downloads yet
Click "Add a Download" to begin</source>
            <translation>还没有下载
点击“添加下载”开始</translation>
        </message>
        <message>
            <source>Cancel Download</source>
            <translation>取消下载</translation>
        </message>
        <message>
            <source>Cancel the download and delete the %1 already downloaded?</source>
            <translation>取消下载并删除已下载的 %1 吗？</translation>
        </message>
        <message>
            <source>Cancelled "%1"; the %2 downloaded were deleted.</source>
            <translation>已取消“%1”；已删除下载的 %2。</translation>
        </message>
        <message>
            <source>Cancelled "%1".</source>
            <translation>已取消“%1”。</translation>
        </message>
        <message>
            <source>Delete Download</source>
            <translation>删除下载</translation>
        </message>
        <message>
            <source>Remove "%1" from the downloads?</source>
            <translation>从下载列表中移除“%1”吗？</translation>
        </message>
        <message>
            <source>Also delete the downloaded file (%1)</source>
            <translation>同时删除已下载的文件（%1）</translation>
        </message>
        <message numerus="yes">
            <source>Also delete the %n downloaded files (%1)</source>
            <translation>
                <numerusform>同时删除已下载的 %n 个文件（%1）</numerusform>
            </translation>
        </message>
        <message>
            <source>Delete the download and the %1 already downloaded?</source>
            <translation>删除该下载以及已下载的 %1 吗？</translation>
        </message>
        <message>
            <source>Removed "%1" from the downloads; the file was kept.</source>
            <translation>已从下载列表中移除“%1”；文件已保留。</translation>
        </message>
        <message>
            <source>Removed "%1"; the %2 downloaded were deleted.</source>
            <translation>已移除“%1”；已删除下载的 %2。</translation>
        </message>
        <message>
            <source>Removed "%1" from the downloads.</source>
            <translation>已从下载列表中移除“%1”。</translation>
        </message>
        <message>
            <source>Removing "%1" and its files...</source>
            <translation>正在移除“%1”及其文件...</translation>
        </message>
        <message>
            <source>Removed "%1" from the downloads, but could not delete %2.</source>
            <translation>已从下载列表中移除“%1”，但无法删除 %2。</translation>
        </message>
        <message>
            <source>Removed "%1" and deleted %2 (%3).</source>
            <translation>已移除“%1”并删除了 %2（%3）。</translation>
        </message>
        <message numerus="yes">
            <source>%n file</source>
            <translation>
                <numerusform>%n 个文件</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n files</source>
            <translation>
                <numerusform>%n 个文件</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>DownloadQueue</name>
        <message>
            <source>Cancelled</source>
            <translation>已取消</translation>
        </message>
    </context>
    <context>
        <name>DownloadStatusBar</name>
        <message>
            <source>No active downloads</source>
            <translation>没有进行中的下载</translation>
        </message>
        <message>
            <source>Downloading: %1%2</source>
            <translation>正在下载：%1%2</translation>
        </message>
        <message numerus="yes">
            <source> (+%n more)</source>
            <translation>
                <numerusform>（另有 %n 个）</numerusform>
            </translation>
        </message>
        <message>
            <source>%1: %2%3</source>
            <translation>%1：%2%3</translation>
        </message>
    </context>
    <context>
        <name>DownloadTask</name>
        <message>
            <source>Queued</source>
            <translation>排队中</translation>
        </message>
        <message>
            <source>Connecting</source>
            <translation>连接中</translation>
        </message>
        <message>
            <source>Downloading</source>
            <translation>下载中</translation>
        </message>
        <message>
            <source>Paused</source>
            <translation>已暂停</translation>
        </message>
        <message>
            <source>Completed</source>
            <translation>已完成</translation>
        </message>
        <message>
            <source>Failed</source>
            <translation>失败</translation>
        </message>
        <message>
            <source>Merging</source>
            <translation>合并中</translation>
        </message>
        <message>
            <source>Installing</source>
            <translation>安装中</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>未知</translation>
        </message>
    </context>
    <context>
        <name>DownloadToggle</name>
        <message>
            <source>Resume</source>
            <translation>继续</translation>
        </message>
        <message>
            <source>Pause</source>
            <translation>暂停</translation>
        </message>
        <message>
            <source>Completed</source>
            <translation>已完成</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>重试</translation>
        </message>
        <message>
            <source>Installing</source>
            <translation>安装中</translation>
        </message>
    </context>
    <context>
        <name>FinishedRecord</name>
        <message>
            <source>could not note the finished file in %1: %2</source>
            <translation>无法在 %1 中记下已完成的文件：%2</translation>
        </message>
    </context>
    <context>
        <name>FramelessDialog</name>
        <message>
            <source>Minimize</source>
            <translation>最小化</translation>
        </message>
        <message>
            <source>Maximize</source>
            <translation>最大化</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>关闭</translation>
        </message>
    </context>
    <context>
        <name>FriendsPanel</name>
        <message>
            <source>Friends</source>
            <translation>好友</translation>
        </message>
        <message>
            <source>Online -- 0</source>
            <translation>在线 -- 0</translation>
        </message>
        <message>
            <source>Friends are not available in this version of Orvane.</source>
            <translation>此版本的 Orvane 不提供好友功能。</translation>
        </message>
    </context>
    <context>
        <name>GameLauncher</name>
        <message>
            <source>The game's program was not found:
%1</source>
            <translation>找不到游戏程序：
%1</translation>
        </message>
        <message>
            <source>The game could not be started:
%1</source>
            <translation>无法启动游戏：
%1</translation>
        </message>
        <message>
            <source>The game's program lies outside its folder:
%1</source>
            <translation>游戏程序位于游戏目录之外：
%1</translation>
        </message>
    </context>
    <context>
        <name>GameDetailPage</name>
        <message>
            <source>Game Title</source>
            <translation>游戏名称</translation>
        </message>
        <message>
            <source>Not Installed</source>
            <translation>未安装</translation>
        </message>
        <message>
            <source>Version: --</source>
            <translation>版本：--</translation>
        </message>
        <message>
            <source>Size: --</source>
            <translation>大小：--</translation>
        </message>
        <message>
            <source>Options</source>
            <translation>选项</translation>
        </message>
        <message>
            <source>Latest News</source>
            <translation>最新动态</translation>
        </message>
        <message>
            <source>Open Folder</source>
            <translation>打开文件夹</translation>
        </message>
        <message>
            <source>Reinstall</source>
            <translation>重新安装</translation>
        </message>
        <message>
            <source>Uninstall</source>
            <translation>卸载</translation>
        </message>
        <message>
            <source>Redownload</source>
            <translation>重新下载</translation>
        </message>
        <message>
            <source>Version: %1</source>
            <translation>版本：%1</translation>
        </message>
        <message>
            <source>Size: %1</source>
            <translation>大小：%1</translation>
        </message>
        <message>
            <source>Remove from Library</source>
            <translation>从游戏库中移除</translation>
        </message>
    </context>
    <context>
        <name>GameManifest</name>
        <message>
            <source>Catalogue answer too large</source>
            <translation>游戏目录的响应过大</translation>
        </message>
        <message>
            <source>Invalid JSON response</source>
            <translation>无效的 JSON 响应</translation>
        </message>
    </context>
    <context>
        <name>GameState</name>
        <message>
            <source>Installing... %1%%2</source>
            <translation>正在安装... %1%%2</translation>
        </message>
        <message>
            <source>INSTALLING</source>
            <translation>安装中</translation>
        </message>
        <message>
            <source>Installed</source>
            <translation>已安装</translation>
        </message>
        <message>
            <source>PLAY</source>
            <translation>开始游戏</translation>
        </message>
        <message>
            <source>Install Failed</source>
            <translation>安装失败</translation>
        </message>
        <message>
            <source>INSTALL</source>
            <translation>安装</translation>
        </message>
        <message>
            <source>Not Installed</source>
            <translation>未安装</translation>
        </message>
        <message>
            <source>Queued</source>
            <translation>排队中</translation>
        </message>
        <message>
            <source>QUEUED</source>
            <translation>排队中</translation>
        </message>
        <message>
            <source>Downloading...</source>
            <translation>正在下载...</translation>
        </message>
        <message>
            <source>DOWNLOADING</source>
            <translation>下载中</translation>
        </message>
        <message>
            <source>Paused</source>
            <translation>已暂停</translation>
        </message>
        <message>
            <source>RESUME</source>
            <translation>继续</translation>
        </message>
        <message>
            <source>Download Failed</source>
            <translation>下载失败</translation>
        </message>
        <message>
            <source>RETRY</source>
            <translation>重试</translation>
        </message>
        <message>
            <source>Installing...</source>
            <translation>正在安装...</translation>
        </message>
    </context>
    <context>
        <name>GetCommandLine</name>
        <message>
            <source>at least one URL is required (see --help)</source>
            <translation>至少需要一个网址（参见 --help）</translation>
        </message>
        <message>
            <source>not an http or https address: %1</source>
            <translation>不是 http 或 https 地址：%1</translation>
        </message>
        <message>
            <source>-n wants a number of connections from 1 to 128</source>
            <translation>-n 需要 1 到 128 之间的连接数</translation>
        </message>
        <message>
            <source>--sha256 wants 64 hexadecimal digits</source>
            <translation>--sha256 需要 64 位十六进制数字</translation>
        </message>
        <message>
            <source>--sha256 belongs to one file; give one URL with it</source>
            <translation>--sha256 只适用于一个文件；请只给出一个网址</translation>
        </message>
        <message>
            <source>--%1 wants a number from %2 to %3</source>
            <translation>--%1 需要 %2 到 %3 之间的数字</translation>
        </message>
        <message>
            <source>--quiet and --verbose exclude each other</source>
            <translation>--quiet 与 --verbose 不能同时使用</translation>
        </message>
        <message>
            <source>--continue and --restart exclude each other</source>
            <translation>--continue 与 --restart 不能同时使用</translation>
        </message>
        <message>
            <source>-O names one file; it cannot take %1 URLs (use -o DIR)</source>
            <translation>-O 只能指定一个文件，不能用于 %1 个网址（请使用 -o DIR）</translation>
        </message>
        <message>
            <source>-O - is not supported: standard output carries the saved path</source>
            <translation>不支持 -O -：标准输出用于输出保存路径</translation>
        </message>
        <message>
            <source>-O wants a file name, not a folder: %1</source>
            <translation>-O 需要文件名，而不是文件夹：%1</translation>
        </message>
        <message>
            <source>%1 and %2 would both be saved as %3</source>
            <translation>%1 和 %2 都会被保存为 %3</translation>
        </message>
    </context>
    <context>
        <name>ImageCache</name>
        <message>
            <source>Cannot write cache file</source>
            <translation>无法写入缓存文件</translation>
        </message>
        <message>
            <source>Image larger than %1 bytes</source>
            <translation>图片大于 %1 字节</translation>
        </message>
    </context>
    <context>
        <name>InstallManager</name>
        <message>
            <source>read error</source>
            <translation>读取错误</translation>
        </message>
        <message>
            <source>Cannot verify checksum of %1: %2</source>
            <translation>无法校验 %1 的哈希值：%2</translation>
        </message>
        <message>
            <source>Checksum mismatch: expected %1, got %2</source>
            <translation>文件哈希校验失败: 预期 %1, 实际 %2</translation>
        </message>
        <message>
            <source>Extraction cancelled</source>
            <translation>解压已取消</translation>
        </message>
        <message>
            <source>Invalid install folder: %1</source>
            <translation>无效的安装目录：%1</translation>
        </message>
        <message>
            <source>Invalid launch path: %1</source>
            <translation>无效的启动路径：%1</translation>
        </message>
        <message>
            <source>Multi-part extraction failed: %1</source>
            <translation>分卷解压失败：%1</translation>
        </message>
        <message>
            <source>Zip extraction failed: %1</source>
            <translation>Zip 解压失败：%1</translation>
        </message>
        <message>
            <source>Installer failed to start: %1</source>
            <translation>安装程序无法启动：%1</translation>
        </message>
        <message>
            <source>Installer exited with code %1</source>
            <translation>安装程序退出，返回码 %1</translation>
        </message>
        <message>
            <source>No free folder for the game in %1</source>
            <translation>%1 中没有可供该游戏使用的空目录</translation>
        </message>
        <message>
            <source>Another installation is writing into %1</source>
            <translation>另一个安装正在写入 %1</translation>
        </message>
        <message>
            <source>The folder %1 already holds files that are not this game's; choose an empty folder to install into</source>
            <translation>目录 %1 中已有不属于该游戏的文件；请选择一个空目录进行安装</translation>
        </message>
    </context>
    <context>
        <name>InstallPathDialog</name>
        <message>
            <source>Choose the Install Folder</source>
            <translation>选择安装目录</translation>
        </message>
        <message>
            <source>Required space: %1</source>
            <translation>所需空间: %1</translation>
        </message>
        <message>
            <source>Type or choose the install folder...</source>
            <translation>输入或选择安装目录...</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>浏览...</translation>
        </message>
        <message>
            <source>A folder that does not exist will be created</source>
            <translation>目录不存在时将自动创建</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>Start Install</source>
            <translation>开始安装</translation>
        </message>
        <message>
            <source>Available space: %1 (not enough!)</source>
            <translation>可用空间: %1 (不足!)</translation>
        </message>
        <message>
            <source>Available space: %1</source>
            <translation>可用空间: %1</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>错误</translation>
        </message>
        <message>
            <source>Cannot create the folder:
%1</source>
            <translation>无法创建目录:
%1</translation>
        </message>
        <message>
            <source>Free space unknown</source>
            <translation>可用空间未知</translation>
        </message>
    </context>
    <context>
        <name>LibraryDelegate</name>
        <message>
            <source>Downloading</source>
            <translation>下载中</translation>
        </message>
        <message>
            <source>Installed</source>
            <translation>已安装</translation>
        </message>
    </context>
    <context>
        <name>LibraryPage</name>
        <message>
            <source>Library</source>
            <translation>游戏库</translation>
        </message>
        <message>
            <source>Search the library</source>
            <translation>在游戏库中搜索</translation>
        </message>
        <message>
            <source>All</source>
            <translation>全部</translation>
        </message>
        <message>
            <source>Installed</source>
            <translation>已安装</translation>
        </message>
        <message>
            <source>Not installed</source>
            <translation>未安装</translation>
        </message>
        <message>
            <source>Downloading</source>
            <translation>下载中</translation>
        </message>
        <message>
            <source>Sort by</source>
            <translation>排序方式</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>名称</translation>
        </message>
        <message>
            <source>Recently played</source>
            <translation>最近玩过</translation>
        </message>
        <message>
            <source>Recently added</source>
            <translation>最近添加</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>大小</translation>
        </message>
        <message>
            <source>1 game</source>
            <translation>1 个游戏</translation>
        </message>
        <message>
            <source>%1 games</source>
            <translation>%1 个游戏</translation>
        </message>
        <message>
            <source>%1 of %2 games</source>
            <translation>%1 / %2 个游戏</translation>
        </message>
        <message>
            <source>Your library is empty. Games of the catalogue appear here.</source>
            <translation>游戏库是空的。游戏目录中的游戏会显示在这里。</translation>
        </message>
        <message>
            <source>No game matches this search and filter.</source>
            <translation>没有符合搜索和筛选条件的游戏。</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>Show</source>
            <translation>显示</translation>
        </message>
        <message>
            <source>Quit</source>
            <translation>退出</translation>
        </message>
        <message>
            <source>"%1" is already in your downloads.</source>
            <translation>“%1”已在下载列表中。</translation>
        </message>
        <message>
            <source>Download Complete</source>
            <translation>下载完成</translation>
        </message>
        <message>
            <source>Download Failed</source>
            <translation>下载失败</translation>
        </message>
        <message>
            <source>Uninstall</source>
            <translation>卸载</translation>
        </message>
        <message>
            <source>Reinstall</source>
            <translation>重新安装</translation>
        </message>
        <message>
            <source>Cannot find the downloaded file for "%1".
Expected file: %2
Please re-download the game.</source>
            <translation>找不到“%1”的下载文件。
预期文件：%2
请重新下载该游戏。</translation>
        </message>
        <message>
            <source>No manifest data found for this game.</source>
            <translation>游戏目录中没有这个游戏的数据。</translation>
        </message>
        <message>
            <source>Redownload</source>
            <translation>重新下载</translation>
        </message>
        <message>
            <source>Redownload "%1"?
This will delete the existing file and download again.</source>
            <translation>重新下载“%1”？
这将删除现有文件并重新下载。</translation>
        </message>
        <message>
            <source>Install Complete</source>
            <translation>安装完成</translation>
        </message>
        <message>
            <source>Install Failed</source>
            <translation>安装失败</translation>
        </message>
        <message>
            <source>Start Game</source>
            <translation>启动游戏</translation>
        </message>
        <message>
            <source>Install</source>
            <translation>安装</translation>
        </message>
        <message>
            <source>The folder %1 already holds files that Orvane did not install.
Install "%2" into it anyway? No file already there will be replaced or removed.</source>
            <translation>目录 %1 中已有不是 Orvane 安装的文件。
仍要将“%2”安装到该目录吗？已有的文件不会被替换或删除。</translation>
        </message>
        <message>
            <source>Play</source>
            <translation>开始游戏</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>打开</translation>
        </message>
        <message>
            <source>Choose the Program That Starts "%1"</source>
            <translation>选择启动“%1”的程序</translation>
        </message>
        <message>
            <source>"%1" has no installed files that Orvane can delete.</source>
            <translation>“%1”没有 Orvane 可以删除的已安装文件。</translation>
        </message>
        <message>
            <source>Uninstall "%1"?

This deletes the installed files (%2) in
%3

The game stays in your library and can be installed again.</source>
            <translation>卸载“%1”？

这将删除以下位置的已安装文件（%2）：
%3

游戏会保留在游戏库中，可以再次安装。</translation>
        </message>
        <message>
            <source>Delete the downloaded archive too (%1)</source>
            <translation>同时删除已下载的压缩包（%1）</translation>
        </message>
        <message>
            <source>"%1" was uninstalled only in part. These could not be deleted:
%2</source>
            <translation>“%1”只卸载了一部分。以下内容无法删除：
%2</translation>
        </message>
        <message>
            <source>Uninstalled</source>
            <translation>已卸载</translation>
        </message>
        <message>
            <source>%1: %2 deleted</source>
            <translation>%1：已删除 %2</translation>
        </message>
        <message>
            <source>Uninstalled: %1 deleted.</source>
            <translation>已卸载：已删除 %1。</translation>
        </message>
        <message>
            <source>Remove from Library</source>
            <translation>从游戏库中移除</translation>
        </message>
        <message>
            <source>Remove "%1" from your library?
Its files and its download stay where they are.</source>
            <translation>从游戏库中移除“%1”？
它的文件和下载会保留在原处。</translation>
        </message>
        <message>
            <source>"%1" was not uninstalled: it is being installed or has nothing left to delete. Try again when the installation has ended.</source>
            <translation>“%1”未被卸载：它正在安装中，或已没有可删除的内容。请在安装结束后再试。</translation>
        </message>
    </context>
    <context>
        <name>MessageDialog</name>
        <message>
            <source>OK</source>
            <translation>确定</translation>
        </message>
        <message>
            <source>Yes</source>
            <translation>是</translation>
        </message>
        <message>
            <source>No</source>
            <translation>否</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>关闭</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>重试</translation>
        </message>
    </context>
    <context>
        <name>OrvaneGet</name>
        <message>
            <source>orvane-get: %1 of %2 files downloaded</source>
            <translation>orvane-get: 已下载 %1 / %2 个文件</translation>
        </message>
        <message>
            <source>  done         %1 -&gt; %2</source>
            <translation>  完成     %1 -&gt; %2</translation>
        </message>
        <message>
            <source>  failed       %1: %2</source>
            <translation>  失败     %1: %2</translation>
        </message>
        <message>
            <source>  paused       %1</source>
            <translation>  已暂停   %1</translation>
        </message>
        <message>
            <source>  not started  %1</source>
            <translation>  未开始   %1</translation>
        </message>
        <message>
            <source>cannot create the folder %1</source>
            <translation>无法创建目录 %1</translation>
        </message>
        <message>
            <source>%1resuming %2</source>
            <translation>%1继续下载 %2</translation>
        </message>
        <message>
            <source>%1 in %2 s (%3)</source>
            <translation>%1，用时 %2 秒（%3）</translation>
        </message>
        <message>
            <source>paused at %1 of %2; run the same command again to resume</source>
            <translation>已暂停于 %1 / %2；再次运行同一命令即可继续</translation>
        </message>
        <message>
            <source>stopped at %1; the server names no size, so the next run starts over</source>
            <translation>已停止于 %1；服务器未给出文件大小，下次运行将从头开始</translation>
        </message>
    </context>
    <context>
        <name>PartJoiner</name>
        <message>
            <source>Installation cancelled</source>
            <translation>安装已取消</translation>
        </message>
        <message>
            <source>Cannot create merged file</source>
            <translation>无法创建合并文件</translation>
        </message>
        <message>
            <source>Cannot open part %1: %2</source>
            <translation>无法打开分卷 %1：%2</translation>
        </message>
        <message>
            <source>Cannot read part %1: %2</source>
            <translation>无法读取分卷 %1：%2</translation>
        </message>
        <message>
            <source>Checksum mismatch: expected %1, got %2</source>
            <translation>文件哈希校验失败: 预期 %1, 实际 %2</translation>
        </message>
        <message>
            <source>Write error merging part %1: wrote %2 of %3 bytes</source>
            <translation>合并分卷 %1 时写入出错：已写入 %2 / %3 字节</translation>
        </message>
        <message>
            <source>Cannot verify checksum of %1: read error</source>
            <translation>无法校验 %1 的哈希值：读取错误</translation>
        </message>
        <message>
            <source>Part %1 is not a regular file: %2</source>
            <translation>分卷 %1 不是普通文件：%2</translation>
        </message>
    </context>
    <context>
        <name>ProgressLine</name>
        <message>
            <source>%1.%2%  %3 / %4  %5  %6 left</source>
            <translation>%1.%2%  %3 / %4  %5  剩余 %6</translation>
        </message>
    </context>
    <context>
        <name>ResponseCheck</name>
        <message>
            <source>ETag %1 is now %2</source>
            <translation>ETag %1 已变为 %2</translation>
        </message>
        <message>
            <source>Last-Modified %1 is now %2</source>
            <translation>Last-Modified %1 已变为 %2</translation>
        </message>
        <message>
            <source>HTTP 416 for bytes %1-%2</source>
            <translation>字节 %1-%2 返回 HTTP 416</translation>
        </message>
        <message>
            <source>HTTP %1 (expected 206)</source>
            <translation>HTTP %1 (期望 206)</translation>
        </message>
        <message>
            <source>size %1 is now %2</source>
            <translation>大小 %1 已变为 %2</translation>
        </message>
        <message>
            <source>HTTP 206 without a range asked</source>
            <translation>未请求范围却返回 HTTP 206</translation>
        </message>
        <message>
            <source>invalid Content-Range: %1</source>
            <translation>Content-Range 无效: %1</translation>
        </message>
        <message>
            <source>Content-Range starts at %1, not at the requested %2</source>
            <translation>Content-Range 起始 %1 != 请求 %2</translation>
        </message>
        <message>
            <source>Content-Range ends at %1, past the requested %2</source>
            <translation>Content-Range 结尾 %1 &gt; 请求 %2</translation>
        </message>
        <message>
            <source>Content-Encoding %1</source>
            <translation>Content-Encoding %1</translation>
        </message>
        <message>
            <source>multipart/byteranges answer to one range</source>
            <translation>对单个范围返回了 multipart/byteranges 响应</translation>
        </message>
    </context>
    <context>
        <name>RetryState</name>
        <message>
            <source>the answer broke off</source>
            <translation>响应中断</translation>
        </message>
        <message>
            <source>no data for %1 s</source>
            <translation>%1 秒无数据</translation>
        </message>
        <message>
            <source>unexpected answer from the server</source>
            <translation>服务器返回了意外的响应</translation>
        </message>
        <message>
            <source>Waiting for the proxy %1 (%2)</source>
            <translation>正在等待代理 %1（%2）</translation>
        </message>
        <message>
            <source>Reconnecting (try %1 of %2)</source>
            <translation>正在重新连接（第 %1 次，共 %2 次）</translation>
        </message>
        <message>
            <source>Reconnecting (try %1 of %2, next in %3 s)</source>
            <translation>正在重新连接（第 %1 次，共 %2 次，%3 秒后重试）</translation>
        </message>
        <message>
            <source>connection refused</source>
            <translation>连接被拒绝</translation>
        </message>
        <message>
            <source>connection closed</source>
            <translation>连接已关闭</translation>
        </message>
        <message>
            <source>no answer</source>
            <translation>无响应</translation>
        </message>
        <message>
            <source>host not found</source>
            <translation>找不到主机</translation>
        </message>
        <message>
            <source>the proxy wants a password</source>
            <translation>代理需要密码</translation>
        </message>
    </context>
    <context>
        <name>SettingsDialog</name>
        <message>
            <source>Settings</source>
            <translation>设置</translation>
        </message>
        <message>
            <source>General</source>
            <translation>常规</translation>
        </message>
        <message>
            <source>Downloads</source>
            <translation>下载</translation>
        </message>
        <message>
            <source>Proxy</source>
            <translation>代理</translation>
        </message>
        <message>
            <source>About</source>
            <translation>关于</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>保存</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>Minimize to system tray</source>
            <translation>最小化到系统托盘</translation>
        </message>
        <message>
            <source>Notify when downloads complete</source>
            <translation>下载完成时通知</translation>
        </message>
        <message>
            <source>Start with Windows</source>
            <translation>随 Windows 启动</translation>
        </message>
        <message>
            <source>Start at login</source>
            <translation>登录时启动</translation>
        </message>
        <message>
            <source>Manifest API URL:</source>
            <translation>游戏目录 API 网址：</translation>
        </message>
        <message>
            <source>System default</source>
            <translation>跟随系统</translation>
        </message>
        <message>
            <source>Applies the next time Orvane starts.</source>
            <translation>下次启动 Orvane 时生效。</translation>
        </message>
        <message>
            <source>Language:</source>
            <translation>语言：</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>浏览...</translation>
        </message>
        <message>
            <source>Default download path:</source>
            <translation>默认下载路径：</translation>
        </message>
        <message numerus="yes">
            <source> connections</source>
            <translation>
                <numerusform> 个连接</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source> retries</source>
            <translation>
                <numerusform> 次</numerusform>
            </translation>
        </message>
        <message>
            <source> sec</source>
            <translation> 秒</translation>
        </message>
        <message>
            <source>Max connections per task:</source>
            <translation>每个任务的最大连接数：</translation>
        </message>
        <message>
            <source>Max concurrent downloads:</source>
            <translation>最大同时下载数：</translation>
        </message>
        <message>
            <source>Global speed limit:</source>
            <translation>全局限速：</translation>
        </message>
        <message>
            <source>Retry count:</source>
            <translation>重试次数：</translation>
        </message>
        <message>
            <source>Timeout:</source>
            <translation>超时：</translation>
        </message>
        <message>
            <source>Enable proxy</source>
            <translation>启用代理</translation>
        </message>
        <message>
            <source>Proxy type:</source>
            <translation>代理类型：</translation>
        </message>
        <message>
            <source>Host:</source>
            <translation>主机：</translation>
        </message>
        <message>
            <source>Port:</source>
            <translation>端口：</translation>
        </message>
        <message>
            <source>Username:</source>
            <translation>用户名：</translation>
        </message>
        <message>
            <source>Password:</source>
            <translation>密码：</translation>
        </message>
        <message>
            <source>Version 1.0.0</source>
            <translation>版本 1.0.0</translation>
        </message>
        <message>
            <source>A fast, multi-connection manager for downloading games
built with Qt6</source>
            <translation>快速的多连接游戏下载管理器
基于 Qt6 构建</translation>
        </message>
        <message>
            <source>Orvane could not be registered to start with the system.</source>
            <translation>无法将 Orvane 设为随系统启动。</translation>
        </message>
        <message>
            <source>Orvane could not be removed from the programs started with the system.</source>
            <translation>无法将 Orvane 从随系统启动的程序中移除。</translation>
        </message>
        <message>
            <source>No credential store answered: the password is kept only until Orvane closes.</source>
            <translation>没有凭据存储响应：密码只保留到 Orvane 关闭为止。</translation>
        </message>
        <message>
            <source>Reading the password from the credential store...</source>
            <translation>正在从凭据存储读取密码...</translation>
        </message>
        <message numerus="yes">
            <source> connection</source>
            <translation>
                <numerusform> 个连接</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source> download</source>
            <translation>
                <numerusform> 个下载</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source> downloads</source>
            <translation>
                <numerusform> 个下载</numerusform>
            </translation>
        </message>
        <message>
            <source> KiB/s (0=unlimited)</source>
            <translation> KiB/s（0 = 不限速）</translation>
        </message>
        <message numerus="yes">
            <source> retry</source>
            <translation>
                <numerusform> 次</numerusform>
            </translation>
        </message>
        <message>
            <source>Not saved: the keyring was not unlocked; the password is kept until Orvane closes.</source>
            <translation>未保存：密钥环未解锁；密码会保留到 Orvane 关闭为止。</translation>
        </message>
    </context>
    <context>
        <name>SetupProgram</name>
        <message>
            <source>The setup program needs administrator rights, and they were not given. Start the installation again and allow the setup program to make changes to this computer.</source>
            <translation>安装程序需要管理员权限，但未获得授权。请重新开始安装，并允许安装程序对这台计算机进行更改。</translation>
        </message>
        <message>
            <source>The setup program needs administrator rights, which Windows did not let it ask for.</source>
            <translation>安装程序需要管理员权限，但 Windows 不允许它申请。</translation>
        </message>
        <message>
            <source>Installer failed to start: %1</source>
            <translation>安装程序无法启动：%1</translation>
        </message>
    </context>
    <context>
        <name>TitleBar</name>
        <message>
            <source>All Downloads</source>
            <translation>全部下载</translation>
        </message>
        <message>
            <source>Find a game</source>
            <translation>查找游戏</translation>
        </message>
        <message>
            <source>Find a game by name</source>
            <translation>按名称查找游戏</translation>
        </message>
        <message>
            <source>Player</source>
            <translation>玩家</translation>
        </message>
        <message>
            <source>Add a Download</source>
            <translation>添加下载</translation>
        </message>
        <message>
            <source>Settings</source>
            <translation>设置</translation>
        </message>
        <message>
            <source>Friends</source>
            <translation>好友</translation>
        </message>
        <message>
            <source>Minimize</source>
            <translation>最小化</translation>
        </message>
        <message>
            <source>Maximize</source>
            <translation>最大化</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>关闭</translation>
        </message>
        <message>
            <source>Library</source>
            <translation>游戏库</translation>
        </message>
        <message>
            <source>Scroll the games left</source>
            <translation>向左滚动游戏</translation>
        </message>
        <message>
            <source>Scroll the games right</source>
            <translation>向右滚动游戏</translation>
        </message>
    </context>
    <context>
        <name>TransferWorker</name>
        <message>
            <source>Disk write failed: %1</source>
            <translation>磁盘写入失败：%1</translation>
        </message>
        <message>
            <source>could not flush the temporary file to disk</source>
            <translation>无法将临时文件写入磁盘</translation>
        </message>
        <message>
            <source>Download failed: the checksum does not match (expected %1, got %2).</source>
            <translation>文件哈希校验失败: 预期 %1, 实际 %2</translation>
        </message>
        <message>
            <source>Cannot rename the temporary file</source>
            <translation>无法重命名临时文件</translation>
        </message>
        <message>
            <source>The file name is too long: %1 bytes, at most %2 fit in a folder</source>
            <translation>文件名过长：%1 字节，文件夹中最多容纳 %2 字节</translation>
        </message>
        <message>
            <source>This file is already being downloaded</source>
            <translation>这个文件已在下载中</translation>
        </message>
        <message>
            <source>Cannot create the download folder</source>
            <translation>无法创建保存目录</translation>
        </message>
        <message>
            <source>Not enough disk space: %1 needed, %2 free</source>
            <translation>磁盘空间不足：需要 %1，可用 %2</translation>
        </message>
        <message>
            <source>Cannot reserve disk space for the file (%1)
Path: %2
Check that the path is valid and that the disk has enough free space</source>
            <translation>无法预分配文件空间（%1）
路径: %2
请检查路径是否有效或磁盘空间是否充足</translation>
        </message>
        <message>
            <source>Cannot open a file handle: %1
Error: %2</source>
            <translation>无法打开文件句柄: %1
错误: %2</translation>
        </message>
        <message>
            <source>Cannot get the file size</source>
            <translation>无法获取文件大小</translation>
        </message>
        <message>
            <source>Cannot open the temporary file: %1
Error: %2</source>
            <translation>无法打开临时文件: %1
错误: %2</translation>
        </message>
        <message>
            <source>The file on the server changed; downloading it again</source>
            <translation>服务器上的文件已更改，正在重新下载</translation>
        </message>
        <message>
            <source>Cannot open the temporary file</source>
            <translation>无法打开临时文件</translation>
        </message>
        <message>
            <source>The file on the server keeps changing; the download stopped</source>
            <translation>服务器上的文件不断变化，下载已停止</translation>
        </message>
        <message>
            <source>Chunk %1 failed after %2 retries: %3</source>
            <translation>Chunk %1 重试 %2 次后失败：%3</translation>
        </message>
        <message>
            <source>Chunk %1 is incomplete: %2 bytes downloaded, %3 bytes expected</source>
            <translation>Chunk %1 数据不完整: 已下载 %2 字节, 预期 %3 字节</translation>
        </message>
        <message>
            <source>Chunk %1 timed out: no data for %2 seconds</source>
            <translation>Chunk %1 超时无数据: %2 秒</translation>
        </message>
        <message>
            <source>Chunk %1: the server's answer was refused (%2); gave up after %3 retries</source>
            <translation>Chunk %1 响应校验失败(%2)，重试 %3 次后放弃</translation>
        </message>
        <message>
            <source>The damaged data was discarded; the next attempt downloads the file again.</source>
            <translation>已丢弃损坏的数据；再次尝试时将重新下载该文件。</translation>
        </message>
        <message numerus="yes">
            <source>The server did not answer within %1 s (%n attempt(s), %2 s in all)</source>
            <translation>
                <numerusform>服务器在 %1 秒内没有响应（共尝试 %n 次，历时 %2 秒）</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%1 (%n attempt(s), %2 s in all)</source>
            <translation>
                <numerusform>%1（共尝试 %n 次，历时 %2 秒）</numerusform>
            </translation>
        </message>
        <message>
            <source>The server sent the file compressed (%1) although it was asked not to; nothing of it was saved</source>
            <translation>服务器在未被要求的情况下发送了压缩的文件（%1）；未保存任何内容</translation>
        </message>
        <message>
            <source>The address now gives a different file</source>
            <translation>该地址现在提供的是另一个文件</translation>
        </message>
        <message>
            <source>The server answered HTTP %1 for bytes %2-%3; the download stopped</source>
            <translation>服务器对字节 %2-%3 返回 HTTP %1；下载已停止</translation>
        </message>
    </context>
    <context>
        <name>VolumeSpace</name>
        <message>
            <source>Not enough disk space: the archive needs %1, %2 is free</source>
            <translation>磁盘空间不足：解压需要 %1，可用 %2</translation>
        </message>
    </context>
    <context>
        <name>ZipDirectoryCheck</name>
        <message>
            <source>The archive's directory and the entry's own header disagree about %1: %2</source>
            <translation>压缩包目录与条目自身的文件头对 %1 的记录不一致：%2</translation>
        </message>
        <message>
            <source>where the entry starts</source>
            <translation>条目的起始位置</translation>
        </message>
        <message>
            <source>its name</source>
            <translation>条目名称</translation>
        </message>
        <message>
            <source>its size</source>
            <translation>条目大小</translation>
        </message>
    </context>
    <context>
        <name>ZipExtractor</name>
        <message>
            <source>Extraction cancelled</source>
            <translation>解压已取消</translation>
        </message>
        <message>
            <source>Cannot open zip file: %1 (%2)</source>
            <translation>无法打开 zip 文件：%1（%2）</translation>
        </message>
        <message>
            <source>Cannot init zip reader: %1</source>
            <translation>无法初始化 zip 读取器：%1</translation>
        </message>
        <message>
            <source>Cannot create folder: %1</source>
            <translation>无法创建目录：%1</translation>
        </message>
        <message>
            <source>Cannot stat entry %1</source>
            <translation>无法读取条目 %1 的信息</translation>
        </message>
        <message>
            <source>Refused entry outside the target folder: %1</source>
            <translation>已拒绝目标目录之外的条目：%1</translation>
        </message>
        <message>
            <source>Refused special file entry: %1</source>
            <translation>已拒绝特殊文件条目：%1</translation>
        </message>
        <message>
            <source>Two entries of the archive write the same file: %1</source>
            <translation>压缩包中的两个条目写入同一个文件：%1</translation>
        </message>
        <message>
            <source>Extracting %1/%2: %3</source>
            <translation>正在解压 %1/%2：%3</translation>
        </message>
        <message>
            <source>Refused link leading outside the target folder: %1 -&gt; %2</source>
            <translation>已拒绝指向目标目录之外的链接：%1 -&gt; %2</translation>
        </message>
        <message>
            <source>Cannot create file: %1 (%2)</source>
            <translation>无法创建文件：%1（%2）</translation>
        </message>
        <message>
            <source>Read error for entry %1%2 archive_error=%3 (%4)</source>
            <translation>读取条目 %1%2 出错 archive_error=%3（%4）</translation>
        </message>
        <message>
            <source>Entry %1 holds more data than the archive declares (%2)</source>
            <translation>条目 %1 的数据多于压缩包声明的大小（%2）</translation>
        </message>
        <message>
            <source>The archive holds no files: %1</source>
            <translation>压缩包中没有文件：%1</translation>
        </message>
        <message>
            <source>Refused to replace %1: the installation did not write it</source>
            <translation>已拒绝替换 %1：该文件不是本次安装写入的</translation>
        </message>
        <message>
            <source>The archive does not hold the game's program %1</source>
            <translation>压缩包中没有游戏程序 %1</translation>
        </message>
    </context>
    <context>
        <name>orvane-get</name>
        <message>
            <source>Replace a file that is already at the target's name (a file named with -O is replaced anyway).</source>
            <translation>Replace a file that is already at the target's name (a file named with -O is replaced anyway).</translation>
        </message>
        <message>
            <source>%1 exists; use --overwrite or -O</source>
            <translation>%1 已存在；请使用 --overwrite 或 -O</translation>
        </message>
    </context>
</TS>
