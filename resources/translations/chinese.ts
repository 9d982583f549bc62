<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The source texts are mostly Chinese and need no entry here. This catalogue gives the
     others their Chinese form; resources/translations/untranslated-chinese.txt lists the
     ones that stay as they stand. -->
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>LoginForm</name>
    <message>
        <source>Password:</source>
        <translation>密码:</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Software Version: %1</source>
        <translation>软件版本: %1</translation>
    </message>
    <message>
        <source>SDK Version: %1</source>
        <translation>SDK 版本: %1</translation>
    </message>
    <message>
        <source> Model: </source>
        <translation> 型号: </translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>no proxy</source>
        <translation>不使用代理</translation>
    </message>
    <message>
        <source>use system proxy settings</source>
        <translation>使用系统代理设置</translation>
    </message>
    <message>
        <source>use custom proxy sttings</source>
        <translation>使用自定义代理设置</translation>
    </message>
    <message>
        <source>proxy ip address</source>
        <translation>代理 IP 地址</translation>
    </message>
    <message>
        <source>proxy port</source>
        <translation>代理端口</translation>
    </message>
    <message>
        <source>proxy user name</source>
        <translation>代理用户名</translation>
    </message>
    <message>
        <source>proxy password</source>
        <translation>代理密码</translation>
    </message>
    <message>
        <source>max. characters in console</source>
        <translation>控制台最多字符数</translation>
    </message>
    <message>
        <source>new line after x number of sent/received bytes (0=off)</source>
        <translation>收发 x 个字节后换行（0=关闭）</translation>
    </message>
    <message>
        <source>new line after x ms send/receive pause (0=off)</source>
        <translation>收发暂停 x 毫秒后换行（0=关闭）</translation>
    </message>
    <message>
        <source>new line at byte</source>
        <translation>遇到该字节时换行</translation>
    </message>
    <message>
        <source>create time stamp after ms</source>
        <translation>间隔毫秒数后生成时间戳</translation>
    </message>
    <message>
        <source>Bin Files(*.bin);; Hex Files(*.hex)</source>
        <translation>二进制固件(*.bin);; HEX 固件(*.hex)</translation>
    </message>
    <message>
        <source>check one.....</source>
        <translation>校验一.....</translation>
    </message>
    <message>
        <source>check two.....</source>
        <translation>校验二.....</translation>
    </message>
    <message>
        <source>check three.....</source>
        <translation>校验三.....</translation>
    </message>
    <message>
        <source>check four.....</source>
        <translation>校验四.....</translation>
    </message>
    <message>
        <source>check five.....</source>
        <translation>校验五.....</translation>
    </message>
    <message>
        <source>check six.....</source>
        <translation>校验六.....</translation>
    </message>
</context>
<context>
    <name>FlashRunner</name>
    <message>
        <source>init Version success</source>
        <translation>版本初始化成功</translation>
    </message>
</context>
<context>
    <name>QGCFileDownload</name>
    <message>
        <source>Download cancelled</source>
        <translation>下载已取消</translation>
    </message>
    <message>
        <source>Error: File Not Found</source>
        <translation>错误: 文件未找到</translation>
    </message>
    <message>
        <source>Error during download. Error: %1</source>
        <translation>下载出错。错误: %1</translation>
    </message>
    <message>
        <source>Could not save downloaded file to %1. Error: %2</source>
        <translation>无法将下载的文件保存到 %1。错误: %2</translation>
    </message>
    <message>
        <source>Error: no file name in %1</source>
        <translation>错误: %1 中没有文件名</translation>
    </message>
    <message>
        <source>Error: the download is larger than the limit of %1 bytes</source>
        <translation>错误: 下载内容超过 %1 字节的上限</translation>
    </message>
    <message>
        <source>no writable temporary or download folder</source>
        <translation>没有可写的临时文件夹或下载文件夹</translation>
    </message>
    <message>
        <source>cannot create %1</source>
        <translation>无法创建 %1</translation>
    </message>
    <message>
        <source>the file is a symbolic link</source>
        <translation>该文件是符号链接</translation>
    </message>
    <message>
        <source>only %1 of %2 bytes written</source>
        <translation>仅写入了 %2 字节中的 %1 字节</translation>
    </message>
</context>
</TS>
